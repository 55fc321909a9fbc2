// Lint rules for the whole front end: TypeScript's recommended checks and the rules of hooks.
// The generated bindings are left to their generator.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "src/bindings.ts"] },
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    rules: {
      // Leaving a key out of a copy by destructuring it is the way to drop it.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
    },
  },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
);
