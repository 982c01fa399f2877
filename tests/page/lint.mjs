// Lints the page's JavaScript and CSS, and these tests: fails on any message.
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";
import { ESLint } from "eslint";
import stylelint from "stylelint";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");

const eslint = new ESLint({ cwd: root, overrideConfigFile: join(here, "eslint.config.mjs") });
const results = await eslint.lintFiles(["src/page/**/*.js", "tests/page/*.mjs"]);
const text = (await eslint.loadFormatter("stylish")).format(results);
const js_problems = results.reduce((n, r) => n + r.errorCount + r.warningCount, 0);

const css = await stylelint.lint({ files: [join(root, "src/page/*.css")],
  configFile: join(here, "stylelint.config.mjs"), formatter: "string" });
const css_problems = css.results.reduce((n, r) => n + r.warnings.length, 0);

process.stdout.write(text + (css.report || ""));
console.log(`eslint: ${results.length} files, ${js_problems} problems; ` +
  `stylelint: ${css.results.length} files, ${css_problems} problems`);
process.exit(js_problems + css_problems === 0 && !css.errored ? 0 : 1);
