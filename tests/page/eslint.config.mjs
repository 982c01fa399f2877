// ESLint for the page's script (a classic browser script) and for these tests (Node modules).
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["src/page/**/*.js"],
    languageOptions: { sourceType: "script", ecmaVersion: 2022, globals: globals.browser },
    rules: { "no-var": "error", "prefer-const": "error", eqeqeq: "error", strict: ["error", "global"] },
  },
  {
    files: ["tests/page/**/*.mjs"],
    languageOptions: { sourceType: "module", ecmaVersion: 2022,
      globals: { ...globals.node, ...globals.browser } },
    rules: { "no-var": "error", "prefer-const": "error", eqeqeq: "error" },
  },
];
