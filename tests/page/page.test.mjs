// The page of one fixture mesh in headless Chromium: it draws, lists what the report found,
// and choosing a finding brings it into view (read back from screenshots as well as from the
// page's own state). node page.test.mjs --command CMD --mesh FILE.txt --out DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { decode_png, make_page, open_browser, open_page, options, read_mesh_text, report_of }
  from "./browser.mjs";

const opt = options(process.argv.slice(2));
const name = basename(opt.mesh, ".txt");
mkdirSync(opt.out, { recursive: true });
const html = join(opt.out, `${name}.html`);

// Okabe-Ito colours as drawn: shading only scales them, so a pixel is matched by its colour
// divided by its brightest channel.
const colours = {
  purple: [0xcc, 0x79, 0xa7],
  vermillion: [0xd5, 0x5e, 0x00],
  yellow: [0xf0, 0xe4, 0x42],
  green: [0x00, 0x9e, 0x73],
  white: [0xff, 0xff, 0xff],
};
const kind_colour = { conflict: "purple", crowded: "vermillion", boundary: "yellow",
  repeated: "green" };

function matches(r, g, b, c) {
  const m = Math.max(r, g, b);
  const n = Math.max(...c);
  if (m < 60) {
    return false;
  }
  return Math.abs(r / m - c[0] / n) < 0.07 && Math.abs(g / m - c[1] / n) < 0.07 &&
    Math.abs(b / m - c[2] / n) < 0.07;
}

// How many pixels of colour lie within the middle of the canvas (half its width and height).
function count_colour(png, colour, whole = false) {
  const c = colours[colour];
  let n = 0;
  const x0 = whole ? 0 : png.width >> 2;
  const y0 = whole ? 0 : png.height >> 2;
  for (let y = y0; y < png.height - y0; y++) {
    for (let x = x0; x < png.width - x0; x++) {
      const i = 4 * (y * png.width + x);
      if (matches(png.data[i], png.data[i + 1], png.data[i + 2], c)) {
        n++;
      }
    }
  }
  return n;
}

async function canvas_shot(page, file) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  const buffer = await page.locator("#view").screenshot(file ? { path: file } : {});
  return decode_png(buffer);
}

// What the panel should count for each kind, from the report alone.
function expected_counts(report) {
  const sum = (key) => report.pieces.reduce((a, p) => a + p[key], 0);
  return {
    conflict: report.pieces.filter((p) => p.conflict !== null).length,
    crowded: report.crowded_edges.length,
    boundary: sum("boundary_edges"),
    repeated: report.repeated_points.length,
    not_finite: report.not_finite.length,
    // The faces orient turns, hatched; a fix only where every piece can be wound alike.
    ...(report.verdict === "conflict" ? {} :
      { flipped: Array.isArray(report.turn) ? report.turn.length : sum("flips") }),
  };
}

// The points of each finding, from the report and the mesh file alone.
function finding_points(report, mesh) {
  const tri = (t) => mesh[t - 1];
  const points = { conflict: [], crowded: [], repeated: [] };
  for (const p of report.pieces) {
    if (p.conflict) {
      points.conflict.push([...p.conflict.edge, ...tri(p.conflict.at), ...tri(p.conflict.from)]);
    }
  }
  for (const e of report.crowded_edges) {
    points.crowded.push([...e.edge, ...e.triangles.flatMap(tri)]);
  }
  for (const t of report.repeated_points) {
    points.repeated.push(tri(t));
  }
  return points;
}

let browser;
let opened;
const report = report_of(opt.command, opt.mesh);
const mesh = read_mesh_text(opt.mesh);

before(async () => {
  make_page(opt.command, opt.mesh, html);
  browser = await open_browser();
  opened = await open_page(browser, html);
});

after(async () => {
  if (browser) {
    await browser.close();
  }
});

test("the page loads with no error, warning or request", async () => {
  const state = await opened.page.evaluate(() => window.polywindView.error);
  assert.equal(state, null);
  assert.equal(await opened.page.locator("#view-error").isVisible(), false);
  await opened.page.screenshot({ path: join(opt.out, `${name}.png`) });
  assert.deepEqual(opened.problems, []);
});

test("the canvas shows the mesh, not one colour", async () => {
  const png = await canvas_shot(opened.page);
  const seen = new Map();
  for (let i = 0; i < png.data.length; i += 4) {
    const key = (png.data[i] >> 3) << 10 | (png.data[i + 1] >> 3) << 5 | png.data[i + 2] >> 3;
    seen.set(key, (seen.get(key) || 0) + 1);
  }
  const background = Math.max(...seen.values());
  assert.ok(seen.size >= 8, `only ${seen.size} colours on the canvas`);
  assert.ok(background < 0.95 * png.width * png.height, "the canvas is nearly all background");
});

test("the panel counts what the report found", async () => {
  const expected = expected_counts(report);
  const shown = await opened.page.evaluate(() => {
    const out = {};
    for (const s of document.querySelectorAll("#findings section[data-kind]")) {
      out[s.dataset.kind] = {
        count: Number(s.querySelector(".count").textContent.replace(/,/g, "")),
        buttons: s.querySelectorAll(".finding").length,
      };
    }
    return out;
  });
  for (const [kind, n] of Object.entries(expected)) {
    assert.equal(shown[kind]?.count ?? 0, n, `${kind} in the panel`);
  }
  // Each single finding has its own entry.
  for (const kind of ["conflict", "crowded", "repeated", "not_finite"]) {
    assert.equal(shown[kind]?.buttons ?? 0, expected[kind], `${kind} entries`);
  }
  const none = await opened.page.locator("#no-findings").count();
  assert.equal(none, Object.values(expected).every((n) => n === 0) ? 1 : 0);
});

test("choosing a finding brings it into view", async () => {
  const page = opened.page;
  await page.uncheck("#markers"); // only the finding's own drawing counts below
  const points = finding_points(report, mesh);
  const kinds = await page.evaluate(() => [...document.querySelectorAll("#findings section")]
    .map((s) => s.dataset.kind));
  let chosen = 0;
  for (const kind of kinds) {
    const buttons = page.locator(`#findings section[data-kind="${kind}"] .finding`);
    const count = await buttons.count();
    for (let i = 0; i < count; i++) {
      // Look far away first, so nothing of the finding is on screen.
      await page.evaluate(() => {
        const v = window.polywindView;
        const far = v.camera.target.map((x, k) => x + (k === 0 ? 1 : 0) * v.camera.distance * 40);
        v.set_camera({ target: far });
      });
      const colour = kind_colour[kind];
      if (colour) {
        const away = await canvas_shot(page);
        assert.equal(count_colour(away, colour, true), 0, `${kind} ${i} seen before choosing`);
      }
      await buttons.nth(i).click();
      const state = await page.evaluate(() => window.polywindView.selected);
      assert.equal(state?.kind, kind);
      assert.equal(state?.index, i);
      assert.equal(await buttons.nth(i).getAttribute("aria-pressed"), "true");
      const png = await canvas_shot(page, join(opt.out, `${name}-${kind}-${i}.png`));
      if (colour) {
        const n = count_colour(png, colour);
        assert.ok(n > 150, `${kind} ${i}: ${n} pixels of ${colour} in the middle of the view`);
      }
      // The report's own points for it land on the canvas, in front of the camera.
      const own = points[kind]?.[i] ?? [];
      for (const p of own.filter((q) => q.every(Number.isFinite))) {
        const at = await page.evaluate((q) => window.polywindView.project(q), p);
        const box = await page.locator("#view").boundingBox();
        assert.ok(at.in_front && at.x >= 0 && at.y >= 0 && at.x <= box.width && at.y <= box.height,
          `${kind} ${i}: point ${p} is off the view at ${JSON.stringify(at)}`);
      }
      chosen++;
    }
  }
  const listed = Object.values(expected_counts(report)).some((n) => n > 0);
  assert.ok(!listed || chosen > 0, "no finding could be chosen");
  await page.check("#markers");
  assert.deepEqual(opened.problems, []);
});

test("the panel is worked from the keyboard", async () => {
  const page = opened.page;
  const buttons = page.locator(".finding:not([disabled])");
  if (await buttons.count() < 2) {
    await page.locator("#reset").focus();
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "reset");
    return;
  }
  await buttons.first().focus();
  await page.keyboard.press("ArrowDown");
  const focused = await page.evaluate(() => document.activeElement.textContent);
  assert.equal(focused, await buttons.nth(1).textContent());
  await page.keyboard.press("Enter");
  assert.equal(await buttons.nth(1).getAttribute("aria-pressed"), "true");
  // On the view, R resets and the arrows turn.
  await page.locator("#view").focus();
  await page.keyboard.press("r");
  const home = await page.evaluate(() => window.polywindView.camera.yaw);
  await page.keyboard.press("ArrowLeft");
  const turned = await page.evaluate(() => window.polywindView.camera.yaw);
  assert.notEqual(home, turned);
  assert.deepEqual(opened.problems, []);
});

test("hiding a kind takes its colour off the view", async () => {
  const page = opened.page;
  const kind = Object.keys(kind_colour).find((k) => expected_counts(report)[k] > 0);
  if (!kind) {
    return;
  }
  await page.evaluate(() => window.polywindView.reset());
  await page.uncheck("#markers");
  const shown = count_colour(await canvas_shot(page), kind_colour[kind], true);
  await page.uncheck(`#show-${kind}`);
  await page.evaluate(() => window.polywindView.clear());
  const hidden = count_colour(await canvas_shot(page), kind_colour[kind], true);
  await page.check(`#show-${kind}`);
  await page.check("#markers");
  assert.ok(shown > 0 && hidden < shown / 10, `${kind}: ${shown} pixels shown, ${hidden} hidden`);
  writeFileSync(join(opt.out, `${name}.counts.json`),
    JSON.stringify(await page.evaluate(() => window.polywindView.counts)));
});
