// The page of a generated mesh of many triangles: how large it is, how long it takes to write,
// to open and to draw a frame while turning. Reports the figures; asserts only that the page
// works (no error, the mesh drawn in many colours) and stays near the size it promises.
// node frame_time.test.mjs --command CMD --generate FIXTURE_PROGRAM --triangles N --out DIR
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, statSync, rmSync, writeFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { decode_png, make_page, open_browser, open_page, options, picture } from "./browser.mjs";

const opt = options(process.argv.slice(2));
const count = Number(opt.triangles);
mkdirSync(opt.out, { recursive: true });
const mesh = join(opt.out, "torus.ply");
const html = join(opt.out, "torus.html");
let browser;

after(async () => {
  if (browser) {
    await browser.close();
  }
  rmSync(mesh, { force: true });
});

test(`a page of about ${count} triangles opens and turns`, async () => {
  execFileSync(opt.generate, ["torus", String(count), mesh]);
  const began = process.hrtime.bigint();
  make_page(opt.command, mesh, html);
  const write_ms = Number(process.hrtime.bigint() - began) / 1e6;
  const bytes = statSync(html).size;

  browser = await open_browser();
  const opened = await open_page(browser, html);
  const page = opened.page;
  const shot = picture(decode_png(await page.locator("#view").screenshot({
    path: join(opt.out, "torus.png") })));
  const error = await page.evaluate(() => window.polywindView.error);
  const error_shown = await page.locator("#view-error").isVisible();
  // Eleven frames of each kind: a median steady enough, in a few seconds of SwiftShader.
  const figures = await page.evaluate(() => window.polywindView.measure_frames(11));
  const result = {
    triangles: figures.triangles,
    page_bytes: bytes,
    bytes_per_triangle: +(bytes / figures.triangles).toFixed(2),
    write_ms: Math.round(write_ms),
    open_ms: opened.load_ms,
    frame_median_ms: +figures.median_ms.toFixed(1),
    frame_max_ms: +figures.max_ms.toFixed(1),
    moving_frame_median_ms: +figures.moving.median_ms.toFixed(1),
    moving_frames_coarse: figures.moving.coarse,
    canvas: `${figures.width}x${figures.height}`,
    renderer: "SwiftShader (software)",
    cpu: `${cpus().length} x ${cpus()[0]?.model ?? "?"}`,
  };
  writeFileSync(join(opt.out, "frame_time.json"), `${JSON.stringify(result, null, 1)}\n`);
  console.log(`# page of ${result.triangles} triangles: ${result.bytes_per_triangle} bytes a ` +
    `triangle, written in ${result.write_ms} ms, opened in ${result.open_ms} ms, frame ` +
    `${result.frame_median_ms} ms (median of 11, max ${result.frame_max_ms}), while turning ` +
    `${result.moving_frame_median_ms} ms${result.moving_frames_coarse ? " (coarse)" : ""}, at ${result.canvas}, ` +
    `${result.renderer}, ${result.cpu}`);
  assert.deepEqual(opened.problems, []);
  assert.equal(error, null);
  assert.equal(error_shown, false, "an error is shown over the view");
  assert.ok(shot.colours >= 8, `only ${shot.colours} colours on the canvas`);
  assert.ok(shot.lit > 0.1 * shot.pixels, `${shot.lit} of ${shot.pixels} pixels drawn`);
  assert.ok(bytes / figures.triangles < 20, `${bytes / figures.triangles} bytes a triangle`);
});
