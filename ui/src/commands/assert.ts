// Every switch over an enumeration ends here, so a value the back end added later is an error
// instead of being drawn as some default.
export function assertNever(value: never): never {
  throw new Error(`Neočekávaná hodnota: ${String(value)}`);
}
