// Pages of real checks at the counts where the page changes what it does, in one browser:
//   coarse  drawn triangles above 200,000 (viewer.js coarse_limit) lie in eight shares, the
//           first drawn alone while the view moves: 199,999, 200,000 and 200,001 to 200,008;
//   whole   above 2,000,000 triangles (html_page.h page_whole_limit) the page is thinned:
//           1,999,999, 2,000,000 and 2,000,001 to 2,000,008;
//   panel   a kind lists 200 findings (viewer.js list_cap), the page holds 1,000 pieces with
//           flips (html_page.cpp listed_pieces), the panel shows 200,000 characters of the
//           report; and a page whose viewer fails says so in words.
// A torus page must open with no error and show the mesh: many colours, and the same picture
// as the first page of its group, whose torus differs by a few triangles; a frame drawn while
// the view moves reaches as far as the whole one.
// node thresholds.test.mjs --command CMD --generate FIXTURE_PROGRAM --group NAME --out DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { decode_png, make_page, open_browser, open_page, options, picture }
  from "./browser.mjs";

const opt = options(process.argv.slice(2));
const out = join(opt.out, `thresholds-${opt.group}`);
mkdirSync(out, { recursive: true });

let browser;
before(async () => {
  browser = await open_browser();
});
after(async () => {
  if (browser) {
    await browser.close();
  }
});

// Opens html, runs check on the opened page and closes it, whatever check does.
async function with_page(html, check) {
  const opened = await open_page(browser, html);
  try {
    await check(opened);
  } finally {
    await opened.page.close();
  }
}

async function shown_error(page) {
  return page.evaluate(() => {
    const box = document.getElementById("view-error");
    return { error: window.polywindView.error, text: box.hidden ? null : box.textContent };
  });
}

// The counts around a threshold: just below, at, and each remainder by 8 above.
const around = (limit) => [limit - 1, limit, ...[1, 2, 3, 4, 5, 6, 7, 8].map((k) => limit + k)];

function torus_pages(counts) {
  let first = null;
  for (const count of counts) {
    test(`a page of ${count.toLocaleString("en")} triangles draws the mesh`, async () => {
      const mesh = join(out, `torus-${count}.ply`);
      const html = join(out, `torus-${count}.html`);
      execFileSync(opt.generate, ["torus", String(count), mesh]);
      make_page(opt.command, mesh, html);
      rmSync(mesh);
      await with_page(html, async ({ page, problems, load_ms }) => {
        assert.deepEqual(await shown_error(page), { error: null, text: null });
        const state = await page.evaluate(() => ({ drawn: window.polywindView.drawn,
          thinned: window.polywindView.thinned,
          note: !document.getElementById("thinned").hidden }));
        assert.equal(state.thinned, count > 2000000);
        assert.equal(state.note, state.thinned, "the page says when it is thinned");
        assert.equal(state.drawn === count, !state.thinned);

        const whole = picture(decode_png(await page.locator("#view").screenshot({
          path: join(out, `torus-${count}.png`) })));
        assert.ok(whole.colours >= 8, `only ${whole.colours} colours on the canvas`);
        assert.ok(whole.lit > 0.1 * whole.pixels, `${whole.lit} of ${whole.pixels} pixels drawn`);
        if (first === null) {
          first = whole;
        } else {
          const d = whole.differs_from(first);
          assert.ok(d < 0.01, `${(100 * d).toFixed(2)} % of the canvas differs from the first page`);
        }
        // A frame drawn while the view moves holds an even share: it reaches as far as the whole.
        const coarse = await page.evaluate(() => window.polywindView.draw_moving());
        assert.equal(coarse, state.drawn > 200000, "coarse frames while moving");
        if (coarse) {
          const part = picture(decode_png(await page.locator("#view").screenshot()));
          for (const side of ["x0", "y0", "x1", "y1"]) {
            assert.ok(Math.abs(part.box[side] - whole.box[side]) < 0.05 * whole.width,
              `a coarse frame ends at ${side} ${part.box[side]}, a whole one at ${whole.box[side]}`);
          }
          assert.ok(part.lit > 0.02 * part.pixels, "a coarse frame draws nearly nothing");
        }
        assert.equal((await shown_error(page)).text, null);
        assert.deepEqual(problems, []);
        console.log(`# ${count}: ${state.drawn} drawn (remainder ${state.drawn % 8} by 8)` +
          `${state.thinned ? ", thinned" : ""}, opened in ${load_ms} ms`);
      });
      rmSync(html);
    });
  }
}

// The tool's text: n triangles each with a point twice, on a grid.
function repeated_points(n) {
  const lines = [];
  for (let i = 0; i < n; i++) {
    const x = (i % 20) * 2;
    const y = Math.floor(i / 20) * 2;
    lines.push(`${x} ${y} 0 ${x} ${y} 0 ${x + 1} ${y + 1} 0`);
  }
  return `${lines.join("\n")}\n`;
}

// n pieces of two triangles that run their shared edge the same way: one flip each.
function pieces_with_flips(n) {
  const lines = [];
  for (let i = 0; i < n; i++) {
    const x = (i % 40) * 2;
    const y = Math.floor(i / 40) * 2;
    lines.push(`${x} ${y} 0 ${x + 1} ${y} 0 ${x} ${y + 1} 0`);
    lines.push(`${x} ${y} 0 ${x + 1} ${y} 0 ${x + 0.5} ${y - 0.75} 0.25`);
  }
  return `${lines.join("\n")}\n`;
}

async function panel_of(page, kind) {
  return page.evaluate((k) => {
    const s = document.querySelector(`#findings section[data-kind="${k}"]`);
    return { listed: s.querySelectorAll(".finding").length,
      note: s.querySelector("p.note")?.textContent ?? null,
      report: document.getElementById("report-text").textContent,
      report_given: document.getElementById("pw-report").textContent };
  }, kind);
}

function panel_pages() {
  const cases = [
    ...[199, 200, 201].map((n) => ({ kind: "repeated", n, text: repeated_points(n) })),
    ...[999, 1000, 1001, 1600].map((n) => ({ kind: "flipped", n, text: pieces_with_flips(n) })),
  ];
  for (const c of cases) {
    test(`${c.n} findings of ${c.kind}: 200 listed, the rest counted`, async () => {
      const mesh = join(out, `${c.kind}-${c.n}.txt`);
      const html = join(out, `${c.kind}-${c.n}.html`);
      writeFileSync(mesh, c.text);
      make_page(opt.command, mesh, html);
      await with_page(html, async ({ page, problems }) => {
        const shown = await panel_of(page, c.kind);
        assert.equal(shown.listed, Math.min(c.n, 200));
        assert.equal(shown.note, c.n > 200 ? `${(c.n - 200).toLocaleString("en")} more not listed.`
          : null);
        // The report is shown whole up to 200,000 characters, and cut there beyond.
        const given = shown.report_given;
        assert.equal(shown.report, given.length > 200000 ?
          `${given.slice(0, 200000)}\n… (the rest is in the report file)` : given);
        assert.deepEqual(problems, []);
        console.log(`# ${c.kind} ${c.n}: report of ${given.length} characters`);
      });
    });
  }

  test("a page whose viewer fails says so on the page, in words", async () => {
    const mesh = join(out, "broken.txt");
    const html = join(out, "broken.html");
    writeFileSync(mesh, repeated_points(3));
    make_page(opt.command, mesh, html);
    const page_text = readFileSync(html, "utf8");
    writeFileSync(html, page_text.replace(/(id="pw-mesh">)[^<]*/, "$1AAAAAAAA"));
    await with_page(html, async ({ page, problems }) => {
      const { error, text } = await shown_error(page);
      assert.match(error, /mesh record/);
      assert.equal(text, `The view could not be drawn: ${error}. The findings in the panel come ` +
        "from the report and still hold.");
      assert.ok(await page.locator("#view-error").isVisible());
      assert.ok(problems.some((p) => p.includes("mesh record")), "the console has it too");
    });
  });
}

if (opt.group === "coarse") {
  torus_pages(around(200000));
} else if (opt.group === "whole") {
  torus_pages(around(2000000));
} else if (opt.group === "panel") {
  panel_pages();
} else {
  throw new Error(`no group ${opt.group}: coarse, whole or panel`);
}
