// The key order the back end writes, read from the page's generated bindings
// (ui/src/bindings.ts). tools/gen-bindings writes every record there from the same shape
// declarations that drive the back end's JSON encoder, field by field in declaration order, and
// the build checks that the file is current; so a value written here in that order is the text
// the back end sends, except for the spelling of numbers (JSON.stringify writes 21.0 as 21).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { REPO } from "./harness.mjs";

const FIELD = /^\s+(\w+): (.+);$/;
const LITERAL = /^"([^"]*)"$/;

// name -> {kind: "record", fields} | {kind: "variant", alternatives: [{tag, value, fields}]}
export function readShapes(text = readFileSync(join(REPO, "ui", "src", "bindings.ts"), "utf8")) {
  const shapes = new Map();
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    // Records open with "= {" and end with "};"; variants open with "=" and list "| {" alternatives.
    const head = /^export type (\w+)(?:<\w+>)? =( \{)?$/.exec(lines[i]);
    if (!head) continue;
    const groups = head[2] ? [[]] : [];
    for (i++; i < lines.length; i++) {
      if (/^\s+\| \{$/.test(lines[i])) groups.push([]);
      const field = FIELD.exec(lines[i]);
      if (field && groups.length > 0) groups[groups.length - 1].push({ key: field[1], type: field[2] });
      if (/^\s*\};$/.test(lines[i])) break;
    }
    if (head[2]) {
      shapes.set(head[1], { kind: "record", fields: groups[0] });
    } else if (groups.length > 0) {
      const alternatives = groups.map((fields) => ({ tag: fields[0].key, value: LITERAL.exec(fields[0].type)[1], fields }));
      shapes.set(head[1], { kind: "variant", alternatives });
    }
  }
  return shapes;
}

// `value` as JSON text with every object's keys in the declared order of `type` (a type
// expression of the bindings, e.g. "XReportSummary", "Product[]", "IdNameRef<UserId> | null").
// A key the declaration lacks, or a declared key the value lacks, is an error: the text could
// not then be the back end's.
export function declaredText(shapes, value, type) {
  type = type.trim();
  if (type.endsWith(" | null")) {
    if (value === null) return "null";
    type = type.slice(0, -" | null".length);
  }
  if (type.endsWith("[]")) {
    if (!Array.isArray(value)) throw new Error(`expected a list for ${type}, got ${JSON.stringify(value)}`);
    return `[${value.map((item) => declaredText(shapes, item, type.slice(0, -2))).join(",")}]`;
  }
  const shape = shapes.get(type.replace(/<.*>$/, ""));
  if (shape === undefined) return JSON.stringify(value); // text, number, boolean, identifier, enumeration
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw new Error(`expected an object for ${type}, got ${JSON.stringify(value)}`);
  }
  let fields = shape.fields;
  if (shape.kind === "variant") {
    const alternative = shape.alternatives.find((a) => value[a.tag] === a.value);
    if (!alternative) throw new Error(`no alternative of ${type} for ${JSON.stringify(value)}`);
    fields = alternative.fields;
  }
  const declared = fields.map((f) => f.key);
  const extra = Object.keys(value).filter((k) => !declared.includes(k));
  const missing = declared.filter((k) => !Object.hasOwn(value, k));
  if (extra.length > 0 || missing.length > 0) {
    throw new Error(`${type}: keys not declared ${JSON.stringify(extra)}, declared keys missing ${JSON.stringify(missing)}`);
  }
  return `{${fields.map((f) => `${JSON.stringify(f.key)}:${declaredText(shapes, value[f.key], f.type)}`).join(",")}}`;
}
