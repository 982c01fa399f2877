// Shared by the page tests: makes pages with the page command, opens them in headless
// Chromium and reads pixels back from screenshots.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";

export function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    out[argv[i].replace(/^--/, "")] = argv[i + 1];
  }
  return out;
}

// The page command exits 0, 1 or 2 by the verdict; anything else is a failure.
function run_check(command, args) {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 30 });
  if (r.error || ![0, 1, 2].includes(r.status)) {
    throw new Error(`${command} ${args.join(" ")}: status ${r.status}: ${r.stderr || r.error}`);
  }
  return r.stdout;
}

export function make_page(command, mesh, html) {
  run_check(command, ["check", mesh, "--html", html]);
}

export function report_of(command, mesh) {
  return JSON.parse(run_check(command, ["check", mesh, "--json"]));
}

function chromium_path() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error("no chromium on PATH (scripts/deps installs it)");
}

// Headless Chromium in a fresh profile that reaches no network; WebGL by SwiftShader, the
// software renderer, since test machines have no GPU. Not --disable-gpu: with it the
// compositor reads every WebGL frame back and the driver warns of a stall on the console,
// which these tests count as a failure; the GPU process then runs SwiftShader all the same.
export async function open_browser() {
  const profile = mkdtempSync(join(tmpdir(), "polywind-page-"));
  const args = ["--headless", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];
  if (process.getuid?.() === 0) {
    args.push("--no-sandbox");
  }
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromium_path(),
    headless: true,
    args,
    viewport: { width: 1280, height: 800 },
    deviceScaleFactor: 1,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page and collects what would make it fail: console errors and warnings, uncaught
// exceptions, and any request for something other than the page itself.
export async function open_page(browser, html) {
  const page = await browser.context.newPage();
  const problems = [];
  const url = pathToFileURL(html).href;
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") {
      problems.push(`console ${m.type()}: ${m.text()}`);
    }
  });
  page.on("pageerror", (e) => problems.push(`exception: ${e.message}`));
  page.on("request", (r) => {
    if (r.url() !== url) {
      problems.push(`request: ${r.url()}`);
    }
  });
  const began = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.polywindView && window.polywindView.ready,
    null, { timeout: 120000 });
  const load_ms = Date.now() - began;
  return { page, problems, load_ms };
}

export function decode_png(buffer) {
  return PNG.sync.read(buffer);
}

// The view's background, as viewer.js clears it.
const background = [0x23, 0x27, 0x2e];
const is_lit = (data, i) => Math.abs(data[i] - background[0]) + Math.abs(data[i + 1] -
  background[1]) + Math.abs(data[i + 2] - background[2]) > 12;

// A screenshot of the view as a judge sees it: how many pixels are not the background, the
// box they fill, how many colours there are (5 bits a channel), and the share of pixels where
// it and another picture of the same size disagree about being background.
export function picture(png) {
  let lit = 0;
  const box = { x0: png.width, y0: png.height, x1: -1, y1: -1 };
  const colours = new Set();
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) {
      const i = 4 * (y * png.width + x);
      colours.add((png.data[i] >> 3) << 10 | (png.data[i + 1] >> 3) << 5 | png.data[i + 2] >> 3);
      if (is_lit(png.data, i)) {
        lit++;
        box.x0 = Math.min(box.x0, x);
        box.y0 = Math.min(box.y0, y);
        box.x1 = Math.max(box.x1, x);
        box.y1 = Math.max(box.y1, y);
      }
    }
  }
  const pixels = png.width * png.height;
  return {
    lit, box, colours: colours.size, pixels, width: png.width, height: png.height,
    differs_from(other) {
      let differ = 0;
      for (let i = 0; i < png.data.length; i += 4) {
        differ += is_lit(png.data, i) !== is_lit(other.png.data, i) ? 1 : 0;
      }
      return differ / pixels;
    },
    png,
  };
}

export function read_mesh_text(path) {
  const numbers = readFileSync(path, "utf8").split(/[\s,]+/).filter((s) => s !== "").map((s) => {
    if (s.endsWith("INF")) {
      return s[0] === "-" ? -Infinity : Infinity;
    }
    return s.endsWith("NAN") ? NaN : Number(s);
  });
  const triangles = [];
  for (let i = 0; i + 9 <= numbers.length; i += 9) {
    triangles.push([numbers.slice(i, i + 3), numbers.slice(i + 3, i + 6), numbers.slice(i + 6, i + 9)]);
  }
  return triangles;
}
