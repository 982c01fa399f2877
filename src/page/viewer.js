// The page of polywind-mesh check: reads the mesh and the findings embedded in the page, draws
// them with WebGL 2 and lists the findings in the panel. Nothing is fetched: the page works
// from disk with no network. Triangles are indices from 0 here and numbers from 1 on screen.
"use strict";

(() => {
  // Okabe-Ito: eight colours that people with the common colour-vision deficiencies tell apart.
  const okabe = {
    orange: [0xe6, 0x9f, 0x00],
    sky: [0x56, 0xb4, 0xe9],
    green: [0x00, 0x9e, 0x73],
    yellow: [0xf0, 0xe4, 0x42],
    blue: [0x00, 0x72, 0xb2],
    vermillion: [0xd5, 0x5e, 0x00],
    purple: [0xcc, 0x79, 0xa7],
    black: [0, 0, 0],
    white: [0xff, 0xff, 0xff],
  };
  const front_colour = okabe.sky;
  const back_colour = okabe.orange;
  const piece_colours = [okabe.sky, okabe.orange, okabe.green, okabe.yellow, okabe.blue,
    okabe.vermillion, okabe.purple];

  // The bits of a triangle's state byte; the kinds with a bit are filled or hatched.
  const bit = { flipped: 1, conflict: 2, crowded: 4, repeated: 8, selected: 16 };

  const kinds = [
    { id: "conflict", name: "Conflicts", colour: okabe.purple, swatch: "fill",
      legend: "Conflict: the pair that disagrees, and a path around the loop of triangles where no winding agrees" },
    { id: "edge", name: "Shared edge of a conflict", colour: okabe.white, swatch: "edge",
      legend: "The edge the walk crossed into a settled triangle", part_of: "conflict" },
    { id: "crowded", name: "Crowded edges", colour: okabe.vermillion, swatch: "fill",
      legend: "Edges held by three or more triangles" },
    { id: "boundary", name: "Open borders", colour: okabe.yellow, swatch: "edge",
      legend: "Edges held by one triangle only" },
    { id: "repeated", name: "Repeated points", colour: okabe.green, swatch: "fill",
      legend: "Triangles that hold one point twice" },
    { id: "not_finite", name: "Non-finite points", colour: null, swatch: "none",
      legend: "Triangles with an infinite or NaN coordinate: listed, not drawn" },
    { id: "flipped", name: "Faces that face the wrong way", colour: okabe.black, swatch: "hatch",
      legend: "Flipped or inverted normals: the front looks into the material; orient turns them" },
    { id: "nested", name: "Pieces inside others", colour: null, swatch: "none",
      legend: "Pieces inside closed pieces, by depth; a closed one at an odd depth is a cavity, whose faces look into it" },
  ];
  const list_cap = 200;
  // Above this many drawn triangles, frames drawn while the view moves may hold every eighth.
  const coarse_limit = 200000;

  const view_state = {
    ready: false,
    error: null,
    counts: {},
    listed: {},
    selected: null,
    thinned: false,
    last_frame_ms: null,
  };
  window.polywindView = view_state;

  // ---- reading the page's data ------------------------------------------------------------

  function read_json(id) {
    const text = document.getElementById(id).textContent;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  }

  function coordinate(v) {
    if (typeof v === "number") {
      return v;
    }
    return v.endsWith("INF") ? (v[0] === "-" ? -Infinity : Infinity) : NaN;
  }

  function shown_number(v) {
    return typeof v === "number" ? String(v) : v;
  }

  function read_mesh() {
    const text = document.getElementById("pw-mesh").textContent.trim();
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    const words = new Uint32Array(bytes.buffer, 0, bytes.length >> 2);
    if (words[0] !== 0x314d5750 || words[1] !== 1) {
      throw new Error("the page's mesh record is not one this page reads");
    }
    const mesh = {
      triangles: words[2],
      vertex_count: words[3],
      drawn: words[4],
      index_bits: words[5],
      piece_bits: words[6],
      thinned: words[7] === 1,
    };
    let at = 8;
    mesh.vertices = new Float32Array(bytes.buffer, at * 4, mesh.vertex_count * 3);
    at += mesh.vertex_count * 3;
    mesh.corners = new Uint32Array(mesh.drawn * 3);
    at = unpack(words, at, mesh.index_bits, mesh.corners);
    mesh.piece = new Uint32Array(mesh.drawn);
    if (mesh.piece_bits > 0) {
      at = unpack(words, at, mesh.piece_bits, mesh.piece);
    }
    let set = read_set(words, at, mesh.drawn);
    mesh.flipped = set.members;
    set = read_set(words, set.next, mesh.drawn * 3);
    mesh.boundary = set.members;
    if (mesh.thinned) {
      mesh.numbers = words.subarray(set.next, set.next + mesh.drawn);
    }
    return mesh;
  }

  // Values of width bits, low bits first, each starting where the last ended; returns the
  // word after the last one used.
  function unpack(words, at, width, out) {
    const mask = width === 32 ? 0xffffffff : (1 << width) - 1;
    let position = 0;
    for (let i = 0; i < out.length; i++) {
      const w = at + Math.floor(position / 32);
      const shift = position % 32;
      let v = words[w] >>> shift;
      if (shift + width > 32) {
        v |= words[w + 1] << (32 - shift);
      }
      out[i] = (v & mask) >>> 0;
      position += width;
    }
    return at + Math.ceil(position / 32);
  }

  function read_set(words, at, n) {
    const bitmap = words[at] === 1;
    const count = words[at + 1];
    at += 2;
    if (!bitmap) {
      return { members: words.slice(at, at + count), next: at + count };
    }
    const members = new Uint32Array(count);
    let k = 0;
    const span = Math.ceil(n / 32);
    for (let w = 0; w < span; w++) {
      let bits = words[at + w];
      while (bits !== 0) {
        const low = 31 - Math.clz32(bits & -bits);
        members[k++] = w * 32 + low;
        bits &= bits - 1;
      }
    }
    return { members, next: at + span };
  }

  // ---- findings ---------------------------------------------------------------------------

  function drawn_index(mesh, t) {
    if (!mesh.thinned) {
      return t < mesh.drawn ? t : -1;
    }
    let lo = 0;
    let hi = mesh.drawn;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (mesh.numbers[mid] < t) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < mesh.drawn && mesh.numbers[lo] === t ? lo : -1;
  }

  function number_of(mesh, d) {
    return mesh.thinned ? mesh.numbers[d] : d;
  }

  function point(mesh, v) {
    const p = mesh.vertices;
    return [p[3 * v], p[3 * v + 1], p[3 * v + 2]];
  }

  function corner_point(mesh, d, k) {
    return point(mesh, mesh.corners[3 * d + k]);
  }

  function middle(mesh, d) {
    const [p, q, r] = [0, 1, 2].map((k) => corner_point(mesh, d, k));
    return [0, 1, 2].map((i) => (p[i] + q[i] + r[i]) / 3);
  }

  function triangle_list(numbers) {
    const shown = numbers.slice(0, 8).map((t) => t + 1).join(", ");
    return numbers.length > 8 ? `${shown} and ${numbers.length - 8} more` : shown;
  }

  function point_text(p) {
    return `(${p.map(shown_number).join(", ")})`;
  }

  // Every finding: its kind, its text, the drawn triangles and the segments it covers.
  function make_findings(mesh, info) {
    const out = { conflict: [], crowded: [], boundary: [], repeated: [], not_finite: [],
      flipped: [], nested: [] };
    const drawn_of = (list) => list.map((t) => drawn_index(mesh, t)).filter((d) => d >= 0);

    // The pair is filled; the loop is a path through the middles of its triangles, so the
    // faces along it keep their front and back colours and the twist stays visible.
    for (const c of info.conflicts) {
      const loop = drawn_of(c.loop);
      const path = [];
      for (let i = 0; i < loop.length && loop.length > 1; i++) {
        path.push([middle(mesh, loop[i]), middle(mesh, loop[(i + 1) % loop.length])]);
      }
      out.conflict.push({
        kind: "conflict",
        label: `Piece from triangle ${c.first + 1}: triangle ${c.at + 1} reached again from ${c.from + 1}`,
        detail: `Loop of ${c.loop.length}: ${triangle_list(c.loop)}`,
        tris: drawn_of([c.at, c.from]),
        segments: [c.edge.map((p) => p.map(coordinate))],
        path,
      });
    }
    for (const e of info.crowded) {
      out.crowded.push({
        kind: "crowded",
        label: `Edge ${point_text(e.edge[0])}–${point_text(e.edge[1])}`,
        detail: `Held by ${e.triangles.length} triangles: ${triangle_list(e.triangles)}`,
        tris: drawn_of(e.triangles),
        segments: [e.edge.map((p) => p.map(coordinate))],
      });
    }
    for (const t of info.repeated) {
      const d = drawn_index(mesh, t);
      const segments = [];
      if (d >= 0) {
        for (let k = 0; k < 3; k++) {
          segments.push([corner_point(mesh, d, k), corner_point(mesh, d, (k + 1) % 3)]);
        }
      }
      out.repeated.push({ kind: "repeated", label: `Triangle ${t + 1}`,
        detail: "Holds one point more than once", tris: d >= 0 ? [d] : [], segments });
    }
    for (const row of info.not_finite) {
      const t = row[0];
      const c = row.slice(1).map(coordinate);
      const points = [];
      for (let k = 0; k < 3; k++) {
        const p = c.slice(3 * k, 3 * k + 3);
        if (p.length === 3 && p.every(Number.isFinite)) {
          points.push(p);
        }
      }
      const raw = row.slice(1);
      const text = [0, 1, 2].map((k) => point_text(raw.slice(3 * k, 3 * k + 3))).join(" ");
      out.not_finite.push({ kind: "not_finite", label: `Triangle ${t + 1}`, detail: text,
        tris: [], segments: [], points });
    }
    out.boundary = borders(mesh);
    for (const [piece, first, triangles, flips] of info.flipped_pieces) {
      out.flipped.push({
        kind: "flipped",
        label: `Piece from triangle ${first + 1}: ${flips} of ${triangles} triangles`,
        detail: "Hatched: their fronts look into the material, and orient turns them",
        piece,
        tris: null, // filled in one pass over the flipped triangles, below
        segments: [],
      });
    }
    const first_of = new Map((info.nested || []).map(([piece, first]) => [piece, first]));
    for (const [piece, first, triangles, depth, inside, cavity] of info.nested || []) {
      const around = first_of.has(inside) ? ` from triangle ${first_of.get(inside) + 1}` : "";
      out.nested.push({
        kind: "nested",
        label: `${cavity ? "Cavity" : "Piece"} from triangle ${first + 1}: depth ${depth}`,
        detail: `${counted(triangles, "triangle", "triangles")}, inside piece ${inside + 1}${around}` +
          (cavity ? "; its faces look into the hollow" : ""),
        piece,
        tris: null, // every drawn triangle of the piece, filled in below
        segments: [],
      });
    }
    return out;
  }

  // The open borders: boundary edges joined where they share a point.
  function borders(mesh) {
    const edges = mesh.boundary;
    const parent = new Map();
    const find = (v) => {
      let r = v;
      while (parent.get(r) !== r) {
        r = parent.get(r);
      }
      let x = v;
      while (x !== r) {
        const next = parent.get(x);
        parent.set(x, r);
        x = next;
      }
      return r;
    };
    const ends = (key) => {
      const d = Math.floor(key / 3);
      const k = key % 3;
      return [mesh.corners[3 * d + k], mesh.corners[3 * d + (k + 1) % 3]];
    };
    for (const key of edges) {
      for (const v of ends(key)) {
        if (!parent.has(v)) {
          parent.set(v, v);
        }
      }
      const [a, b] = ends(key).map(find);
      if (a !== b) {
        parent.set(a, b);
      }
    }
    const groups = new Map();
    for (const key of edges) {
      const root = find(ends(key)[0]);
      if (!groups.has(root)) {
        groups.set(root, []);
      }
      groups.get(root).push(key);
    }
    const list = [...groups.values()].sort((a, b) => b.length - a.length);
    return list.map((keys) => ({
      kind: "boundary",
      label: `Border of ${keys.length} edge${keys.length === 1 ? "" : "s"}`,
      detail: `From triangle ${number_of(mesh, Math.floor(keys[0] / 3)) + 1}`,
      tris: [],
      around: keys.map((key) => Math.floor(key / 3)),
      segments: keys.map((key) => ends(key).map((v) => point(mesh, v))),
    }));
  }

  // ---- programs: the shaders --------------------------------------------------------------

  const mesh_vs = `#version 300 es
in vec3 a_pos;
in vec4 a_state;
in vec3 a_normal;
uniform mat4 u_view;
uniform mat4 u_proj;
out vec3 v_pos;
flat out vec4 v_state;
flat out vec3 v_normal;
void main() {
  v_state = a_state;
  v_normal = mat3(u_view) * a_normal;
  vec4 p = u_view * vec4(a_pos, 1.0);
  v_pos = p.xyz;
  gl_Position = u_proj * p;
}`;

  // Shading only scales a colour, so a finding's hue survives on every slope.
  const mesh_fs = `#version 300 es
precision highp float;
in vec3 v_pos;
flat in vec4 v_state;
flat in vec3 v_normal;
uniform vec3 u_front;
uniform vec3 u_back;
uniform vec3 u_conflict;
uniform vec3 u_crowded;
uniform vec3 u_repeated;
uniform vec3 u_pieces[7];
uniform int u_show;
uniform bool u_by_piece;
out vec4 colour;
void main() {
  // The triangle's own normal, not one from screen derivatives: those are noise on
  // triangles smaller than a pixel.
  float light = 0.4 + 0.6 * abs(dot(normalize(v_normal), normalize(v_pos)));
  int flags = int(v_state.r * 255.0 + 0.5);
  int piece = int(v_state.g * 255.0 + 0.5) + 256 * int(v_state.b * 255.0 + 0.5);
  vec3 c = gl_FrontFacing ? u_front : u_back;
  if (u_by_piece) {
    c = u_pieces[piece % 7] * (gl_FrontFacing ? 1.0 : 0.45);
  }
  int shown = flags & (u_show | ((flags & 16) != 0 ? 15 : 0));
  if ((shown & 4) != 0) {
    c = u_crowded;
  } else if ((shown & 2) != 0) {
    c = u_conflict;
  } else if ((shown & 8) != 0) {
    c = u_repeated;
  }
  if ((shown & 1) != 0 && mod(gl_FragCoord.x + gl_FragCoord.y, 10.0) < 2.5) {
    c *= 0.15;
  }
  colour = vec4(c * light, 1.0);
}`;

  // A segment is a quad of two triangles, widened across the screen by u_width pixels and
  // drawn a little nearer than the surface it lies on, so its own triangles cannot hide it.
  const line_vs = `#version 300 es
in vec3 a_a;
in vec3 a_b;
in vec2 a_corner;
uniform mat4 u_view;
uniform mat4 u_proj;
uniform vec2 u_viewport;
uniform float u_width;
void main() {
  vec4 pa = u_proj * u_view * vec4(a_a, 1.0);
  vec4 pb = u_proj * u_view * vec4(a_b, 1.0);
  if (pa.w <= 0.0 || pb.w <= 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  vec2 sa = pa.xy / pa.w * u_viewport * 0.5;
  vec2 sb = pb.xy / pb.w * u_viewport * 0.5;
  vec2 d = sb - sa;
  d = length(d) > 1e-4 ? normalize(d) : vec2(1.0, 0.0);
  vec2 across = vec2(-d.y, d.x);
  vec4 p = a_corner.x < 0.5 ? pa : pb;
  vec2 offset = (across * a_corner.y + d * (a_corner.x * 2.0 - 1.0)) * u_width * 0.5;
  p.xy += offset / (u_viewport * 0.5) * p.w;
  p.z -= 0.002 * p.w;
  gl_Position = p;
}`;

  const flat_fs = `#version 300 es
precision mediump float;
uniform vec3 u_colour;
out vec4 colour;
void main() {
  colour = vec4(u_colour, 1.0);
}`;

  const marker_vs = `#version 300 es
in vec3 a_pos;
uniform mat4 u_view;
uniform mat4 u_proj;
uniform float u_size;
void main() {
  gl_Position = u_proj * u_view * vec4(a_pos, 1.0);
  gl_PointSize = u_size;
}`;

  // A ring, black outside and inside, so it shows on any colour.
  const marker_fs = `#version 300 es
precision mediump float;
uniform vec3 u_colour;
out vec4 colour;
void main() {
  float r = length(gl_PointCoord * 2.0 - 1.0);
  if (r > 1.0 || r < 0.5) {
    discard;
  }
  colour = vec4(r > 0.85 || r < 0.62 ? vec3(0.0) : u_colour, 1.0);
}`;

  function compile(gl, vs, fs) {
    const program = gl.createProgram();
    for (const [type, text] of [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, text);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
        throw new Error(gl.getShaderInfoLog(shader));
      }
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      throw new Error(gl.getProgramInfoLog(program));
    }
    const uniforms = {};
    const count = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS);
    for (let i = 0; i < count; i++) {
      const name = gl.getActiveUniform(program, i).name.replace(/\[0\]$/, "");
      uniforms[name] = gl.getUniformLocation(program, name);
    }
    return { program, uniforms };
  }

  function make_programs(gl) {
    return {
      mesh: compile(gl, mesh_vs, mesh_fs),
      line: compile(gl, line_vs, flat_fs),
      marker: compile(gl, marker_vs, marker_fs),
    };
  }

  const unit = (c) => c.map((v) => v / 255);

  // ---- matrices ---------------------------------------------------------------------------

  function perspective(fov, aspect, near, far) {
    const f = 1 / Math.tan(fov / 2);
    const k = 1 / (near - far);
    return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) * k, -1,
      0, 0, 2 * far * near * k, 0]);
  }

  function sub(a, b) {
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
  }

  function cross(a, b) {
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  }

  function dot(a, b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  }

  function normalized(a) {
    const l = Math.hypot(a[0], a[1], a[2]);
    return l > 0 ? [a[0] / l, a[1] / l, a[2] / l] : [0, 0, 0];
  }

  function look_at(eye, target, up) {
    const z = normalized(sub(eye, target));
    const x = normalized(cross(up, z));
    const y = cross(z, x);
    return new Float32Array([x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
      -dot(x, eye), -dot(y, eye), -dot(z, eye), 1]);
  }

  function times(m, p) {
    const r = [0, 0, 0, 0];
    for (let i = 0; i < 4; i++) {
      r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i] * p[3];
    }
    return r;
  }

  // ---- where the mesh is ------------------------------------------------------------------

  // The drawn triangles with finite points, and the box around them: the mesh is drawn
  // relative to the box's middle, so float precision is spent near the mesh.
  function mesh_frame(mesh, info) {
    const finite_drawn = [];
    const skip = new Set(info.not_finite.map((row) => row[0]));
    for (let d = 0; d < mesh.drawn; d++) {
      if (!skip.has(number_of(mesh, d))) {
        finite_drawn.push(d);
      }
    }
    const lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    const p = mesh.vertices;
    for (const d of finite_drawn) {
      for (let k = 0; k < 3; k++) {
        const v = 3 * mesh.corners[3 * d + k];
        for (let i = 0; i < 3; i++) {
          lo[i] = Math.min(lo[i], p[v + i]);
          hi[i] = Math.max(hi[i], p[v + i]);
        }
      }
    }
    const empty = finite_drawn.length === 0;
    const centre = empty ? [0, 0, 0] : lo.map((v, i) => (v + hi[i]) / 2);
    const radius = empty ? 1 : Math.max(Math.hypot(...sub(hi, lo)) / 2, 1e-20);
    return { finite_drawn, centre, radius };
  }

  // Each point of finding f, in order: its triangles' corners, its segments' ends, its own
  // points; the finite ones only.
  function for_each_point(mesh, f, call) {
    const p = mesh.vertices;
    const finite = (q) => Number.isFinite(q[0]) && Number.isFinite(q[1]) && Number.isFinite(q[2]);
    for (const d of f.tris || []) {
      for (let k = 0; k < 3; k++) {
        const v = 3 * mesh.corners[3 * d + k];
        const q = [p[v], p[v + 1], p[v + 2]];
        if (finite(q)) {
          call(q);
        }
      }
    }
    for (const s of f.segments) {
      for (const q of s) {
        if (finite(q)) {
          call(q);
        }
      }
    }
    for (const q of f.points || []) {
      if (finite(q)) {
        call(q);
      }
    }
  }

  // Where finding f is: the box of its points, for framing it and for its marker, and the way
  // its surface faces.
  function place(mesh, f) {
    const a = [Infinity, Infinity, Infinity];
    const b = [-Infinity, -Infinity, -Infinity];
    let any = false;
    for_each_point(mesh, f, (p) => {
      any = true;
      for (let i = 0; i < 3; i++) {
        a[i] = Math.min(a[i], p[i]);
        b[i] = Math.max(b[i], p[i]);
      }
    });
    if (!any) {
      f.centre = null;
      return;
    }
    f.centre = a.map((v, i) => (v + b[i]) / 2);
    f.radius = Math.hypot(...sub(b, a)) / 2;
    // The marker sits on the finding itself, at its point nearest the middle of its box:
    // the middle of a border or of a ring of triangles is in empty space.
    let best = Infinity;
    for_each_point(mesh, f, (p) => {
      const gap = Math.hypot(p[0] - f.centre[0], p[1] - f.centre[1], p[2] - f.centre[2]);
      if (gap < best) {
        best = gap;
        f.anchor = p;
      }
    });
    // The way the finding's surface faces. Its triangles may be wound against each other
    // (that is what a finding often is), so each normal is turned to the side of the first
    // before they are added up.
    let normal = [0, 0, 0];
    let first = null;
    for (const d of (f.around || f.tris).slice(0, 5000)) {
      const [p, q, r] = [0, 1, 2].map((k) => corner_point(mesh, d, k));
      let n = normalized(cross(sub(q, p), sub(r, p)));
      first = first || n;
      if (dot(n, first) < 0) {
        n = n.map((v) => -v);
      }
      normal = [normal[0] + n[0], normal[1] + n[1], normal[2] + n[2]];
    }
    f.normal = normalized(normal);
  }

  // Every finding placed; the turned triangles of each piece with flips gathered first.
  function place_findings(mesh, findings) {
    const flipped_of = new Map(findings.flipped.map((f) => [f.piece, f]));
    for (const f of findings.flipped) {
      f.tris = [];
    }
    for (const d of mesh.flipped) {
      const f = flipped_of.get(mesh.piece[d]);
      if (f) {
        f.tris.push(d);
      }
    }
    const nested_of = new Map(findings.nested.map((f) => [f.piece, f]));
    for (const f of findings.nested) {
      f.tris = [];
    }
    if (nested_of.size > 0) {
      for (let d = 0; d < mesh.drawn; d++) {
        const f = nested_of.get(mesh.piece[d]);
        if (f) {
          f.tris.push(d);
        }
      }
    }
    for (const list of Object.values(findings)) {
      for (const f of list) {
        place(mesh, f);
      }
    }
  }

  // ---- buffers ----------------------------------------------------------------------------

  // One position and one state per corner, three a triangle, so no vertex is shared between
  // triangles of different state. (A texture of states read by gl_VertexID / 3 would save
  // memory, but SwiftShader, the software renderer, takes far longer over it.)
  // Above coarse_limit triangles lie in the buffers in eight shares: share j holds the
  // triangles d with d % 8 == j, ceil((drawn - j) / 8) of them, in order, each share where the
  // ones before it end. The first share, `rows` slots, is then an even eighth of the mesh to
  // draw while the view moves when a whole frame is slow (a software renderer takes about a
  // second over a million triangles).
  function slots_of(drawn) {
    const stride = drawn > coarse_limit ? 8 : 1;
    const share_start = [];
    for (let j = 0, at = 0; j < stride; j++) {
      share_start.push(at);
      at += Math.ceil((drawn - j) / stride);
    }
    return {
      stride,
      rows: Math.ceil(drawn / stride),
      slot: (d) => share_start[d % stride] + Math.floor(d / stride),
    };
  }

  // The triangles' positions and normals, each corner at its triangle's slot, in the mesh
  // program's vertex array; corners of triangles that are not finite stay at 0.
  function mesh_buffers(view) {
    const { gl, mesh, centre, programs } = view;
    const { slot } = view.slots;
    const positions = new Float32Array(mesh.drawn * 9);
    const normals = new Int8Array(mesh.drawn * 12);
    const p = mesh.vertices;
    const c = [[0, 0, 0], [0, 0, 0], [0, 0, 0]];
    for (const d of view.finite_drawn) {
      for (let k = 0; k < 3; k++) {
        const v = 3 * mesh.corners[3 * d + k];
        for (let i = 0; i < 3; i++) {
          c[k][i] = p[v + i] - centre[i];
        }
      }
      const [a, b, e] = c;
      const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
      const w = [e[0] - a[0], e[1] - a[1], e[2] - a[2]];
      const n = normalized(cross(u, w));
      const s = slot(d);
      for (let k = 0; k < 3; k++) {
        positions.set(c[k], 9 * s + 3 * k);
        for (let i = 0; i < 3; i++) {
          normals[12 * s + 4 * k + i] = Math.round(n[i] * 127);
        }
      }
    }
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, positions, gl.STATIC_DRAW);
    const pos_at = gl.getAttribLocation(programs.mesh.program, "a_pos");
    gl.enableVertexAttribArray(pos_at);
    gl.vertexAttribPointer(pos_at, 3, gl.FLOAT, false, 0, 0);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, normals, gl.STATIC_DRAW);
    const normal_at = gl.getAttribLocation(programs.mesh.program, "a_normal");
    gl.enableVertexAttribArray(normal_at);
    gl.vertexAttribPointer(normal_at, 3, gl.BYTE, true, 4, 0);
    gl.bindVertexArray(null);
    return vao;
  }

  // Each drawn triangle's state: the bits of what it shows in its first byte, its piece in the
  // next two.
  function triangle_states(mesh, findings) {
    const state = new Uint8Array(mesh.drawn * 4);
    for (let d = 0; d < mesh.drawn; d++) {
      state[4 * d + 1] = mesh.piece[d] & 255;
      state[4 * d + 2] = (mesh.piece[d] >> 8) & 255;
    }
    mark(state, mesh.flipped, bit.flipped);
    for (const f of findings.conflict) {
      mark(state, f.tris, bit.conflict);
    }
    for (const f of findings.crowded) {
      mark(state, f.tris, bit.crowded);
    }
    for (const f of findings.repeated) {
      mark(state, f.tris, bit.repeated);
    }
    return state;
  }

  function mark(state, tris, flag) {
    for (const d of tris) {
      state[4 * d] |= flag;
    }
  }

  // The states as the mesh program reads them, one for each corner at its triangle's slot.
  function state_buffer(view) {
    const { gl, mesh, programs } = view;
    const buffer = gl.createBuffer();
    const corner_state = new Uint32Array(mesh.drawn * 3);
    view.upload_state = () => {
      const { slot } = view.slots;
      const state_words = new Uint32Array(view.state.buffer);
      for (let d = 0; d < mesh.drawn; d++) {
        const w = state_words[d];
        const at = 3 * slot(d);
        corner_state[at] = w;
        corner_state[at + 1] = w;
        corner_state[at + 2] = w;
      }
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, corner_state, gl.DYNAMIC_DRAW);
    };
    view.upload_state();
    gl.bindVertexArray(view.mesh_vao);
    const state_at = gl.getAttribLocation(programs.mesh.program, "a_state");
    gl.enableVertexAttribArray(state_at);
    gl.vertexAttribPointer(state_at, 4, gl.UNSIGNED_BYTE, true, 0, 0);
    gl.bindVertexArray(null);
  }

  // Segments as quads for the line program; the ones with a non-finite end are left out.
  function line_set(view, segments) {
    const { gl, programs } = view;
    const data = new Float32Array(segments.length * 6 * 8);
    const corners = [[0, -1], [1, -1], [1, 1], [0, -1], [1, 1], [0, 1]];
    let at = 0;
    for (const [a, b] of segments) {
      if (![...a, ...b].every(Number.isFinite)) {
        continue;
      }
      const la = sub(a, view.centre);
      const lb = sub(b, view.centre);
      for (const c of corners) {
        data.set(la, at);
        data.set(lb, at + 3);
        data.set(c, at + 6);
        at += 8;
      }
    }
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, data.subarray(0, at), gl.STATIC_DRAW);
    const p = programs.line.program;
    for (const [name, size, offset] of [["a_a", 3, 0], ["a_b", 3, 12], ["a_corner", 2, 24]]) {
      const where = gl.getAttribLocation(p, name);
      gl.enableVertexAttribArray(where);
      gl.vertexAttribPointer(where, size, gl.FLOAT, false, 32, offset);
    }
    gl.bindVertexArray(null);
    return { vao, buffer, count: at / 8 };
  }

  // A ring at each finding's anchor, for the marker program.
  function marker_set(view, list) {
    const { gl, programs } = view;
    const data = new Float32Array(list.length * 3);
    list.forEach((f, i) => data.set(sub(f.anchor, view.centre), 3 * i));
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
    const where = gl.getAttribLocation(programs.marker.program, "a_pos");
    gl.enableVertexAttribArray(where);
    gl.vertexAttribPointer(where, 3, gl.FLOAT, false, 0, 0);
    gl.bindVertexArray(null);
    return { vao, buffer, count: list.length };
  }

  function free(gl, set) {
    if (set) {
      gl.deleteBuffer(set.buffer);
      gl.deleteVertexArray(set.vao);
    }
  }

  const marker_kinds = ["conflict", "crowded", "boundary", "repeated", "not_finite", "flipped"];
  const marker_colour = { conflict: okabe.purple, crowded: okabe.vermillion,
    boundary: okabe.yellow, repeated: okabe.green, not_finite: okabe.white, flipped: okabe.white,
    nested: okabe.white };

  // The lines of every kind of finding, and rings on the findings too small to see from afar
  // (a large one is seen without).
  function finding_sets(view) {
    const { findings } = view;
    view.lines = {
      loop: line_set(view, findings.conflict.flatMap((f) => f.path)),
      edge: line_set(view, findings.conflict.flatMap((f) => f.segments)),
      crowded: line_set(view, findings.crowded.flatMap((f) => f.segments)),
      boundary: line_set(view, findings.boundary.flatMap((f) => f.segments)),
      repeated: line_set(view, findings.repeated.flatMap((f) => f.segments)),
    };
    view.marks = {};
    for (const kind of marker_kinds) {
      view.marks[kind] = marker_set(view,
        findings[kind].filter((f) => f.centre && f.radius < 0.1 * view.radius));
    }
  }

  // ---- camera -----------------------------------------------------------------------------

  const fov = Math.PI / 4;

  function home_of(radius) {
    return { target: [0, 0, 0], yaw: 0.6, pitch: 0.45, distance: radius / Math.sin(fov / 2) * 1.05 };
  }

  function eye_of(c) {
    const cp = Math.cos(c.pitch);
    return [c.target[0] + c.distance * cp * Math.sin(c.yaw),
      c.target[1] + c.distance * Math.sin(c.pitch),
      c.target[2] + c.distance * cp * Math.cos(c.yaw)];
  }

  function matrices(view) {
    const { camera, canvas, radius } = view;
    const far = camera.distance + 2.5 * radius;
    const near = Math.max(camera.distance * 0.01, far * 1e-5);
    return {
      view: look_at(eye_of(camera), camera.target, [0, 1, 0]),
      proj: perspective(fov, canvas.width / Math.max(canvas.height, 1), near, far),
    };
  }

  // The finding fills under half of the view's height, with what is around it, and is
  // seen along the normal of its surface, from outside the mesh where that can be told,
  // else from the side the camera is on.
  function frame(view, f) {
    const { camera, radius, mesh } = view;
    const c = sub(f.centre, view.centre);
    const r = Math.max(f.radius, radius * 0.05);
    let dir;
    const outward = Math.hypot(...c) > 0.15 * radius ? normalized(c) : null;
    if (Math.hypot(...f.normal) > 0.3) {
      dir = f.normal;
      const seen = normalized(sub(eye_of(camera), camera.target));
      const side = outward && Math.abs(dot(dir, outward)) > 0.3 ? outward : seen;
      if (dot(dir, side) < 0) {
        dir = dir.map((v) => -v);
      }
      // A crowded edge is a fin: along the surface's normal it is seen edge-on or from
      // behind, so the view looks from where its triangles reach out to, leaning across it.
      if (f.kind === "crowded") {
        const [a, b] = f.segments[0];
        const mid = a.map((v, i) => (v + b[i]) / 2);
        let reach = [0, 0, 0];
        for (const d of f.tris) {
          reach = reach.map((v, i) => v + middle(mesh, d)[i] - mid[i]);
        }
        if (Math.hypot(...reach) > 1e-3 * f.radius) {
          dir = normalized(reach);
        }
        const across = normalized(cross(normalized(sub(b, a)), dir));
        dir = normalized(dir.map((v, i) => v + 0.9 * across[i]));
      }
    } else {
      dir = outward;
    }
    if (dir) {
      camera.pitch = Math.max(-1.3, Math.min(1.3, Math.asin(Math.max(-1, Math.min(1, dir[1])))));
      camera.yaw = Math.atan2(dir[0], dir[2]);
    }
    camera.target = c;
    camera.distance = r / Math.tan(fov / 2) * 2.4;
  }

  function reset(view) {
    Object.assign(view.camera, { ...view.home, target: [...view.home.target] });
    request(view);
  }

  function orbit(view, dx, dy) {
    const { camera } = view;
    camera.yaw -= dx * 0.008;
    camera.pitch = Math.max(-1.55, Math.min(1.55, camera.pitch + dy * 0.008));
    moved(view);
  }

  function pan(view, dx, dy) {
    const { camera, canvas } = view;
    const m = matrices(view);
    const scale = 2 * camera.distance * Math.tan(fov / 2) / canvas.clientHeight;
    const right = [m.view[0], m.view[4], m.view[8]];
    const up = [m.view[1], m.view[5], m.view[9]];
    for (let i = 0; i < 3; i++) {
      camera.target[i] += (-dx * right[i] + dy * up[i]) * scale;
    }
    moved(view);
  }

  function zoom(view, factor) {
    const { camera, radius } = view;
    camera.distance = Math.max(radius * 1e-4, Math.min(radius * 50, camera.distance * factor));
    moved(view);
  }

  // ---- drawing ----------------------------------------------------------------------------

  function request(view) {
    if (!view.pending) {
      view.pending = true;
      requestAnimationFrame(() => {
        view.pending = false;
        draw(view);
      });
    }
  }

  // While the view moves, frames may be coarse; a whole one follows once it rests.
  function moved(view) {
    view.moving = true;
    clearTimeout(view.rest_timer);
    view.rest_timer = setTimeout(() => {
      view.moving = false;
      request(view);
    }, 250);
    request(view);
  }

  // The canvas's size in device pixels, as it is laid out.
  function laid_out_size(canvas) {
    const scale = window.devicePixelRatio || 1;
    return [Math.max(1, Math.round(canvas.clientWidth * scale)),
      Math.max(1, Math.round(canvas.clientHeight * scale))];
  }

  function resize(canvas) {
    const [w, h] = laid_out_size(canvas);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
  }

  function draw_lines(view, set, colour, width, m) {
    if (!set || set.count === 0) {
      return;
    }
    const { gl, canvas } = view;
    const program = view.programs.line;
    const u = program.uniforms;
    gl.useProgram(program.program);
    // Lines test depth but write none: the halo would hide its own line's middle.
    gl.depthMask(false);
    gl.uniformMatrix4fv(u.u_view, false, m.view);
    gl.uniformMatrix4fv(u.u_proj, false, m.proj);
    gl.uniform2f(u.u_viewport, canvas.width, canvas.height);
    gl.bindVertexArray(set.vao);
    gl.uniform1f(u.u_width, width + 3);
    gl.uniform3fv(u.u_colour, [0, 0, 0]);
    gl.drawArrays(gl.TRIANGLES, 0, set.count);
    gl.uniform1f(u.u_width, width);
    gl.uniform3fv(u.u_colour, unit(colour));
    gl.drawArrays(gl.TRIANGLES, 0, set.count);
  }

  function draw_marks(view, set, colour, size, m) {
    if (!set || set.count === 0) {
      return;
    }
    const { gl } = view;
    const program = view.programs.marker;
    const u = program.uniforms;
    gl.useProgram(program.program);
    gl.uniformMatrix4fv(u.u_view, false, m.view);
    gl.uniformMatrix4fv(u.u_proj, false, m.proj);
    gl.uniform1f(u.u_size, size);
    gl.uniform3fv(u.u_colour, unit(colour));
    gl.bindVertexArray(set.vao);
    gl.drawArrays(gl.POINTS, 0, set.count);
  }

  function draw_mesh(view, m, coarse) {
    const { gl, shown, mesh } = view;
    const program = view.programs.mesh;
    const u = program.uniforms;
    gl.useProgram(program.program);
    gl.uniformMatrix4fv(u.u_view, false, m.view);
    gl.uniformMatrix4fv(u.u_proj, false, m.proj);
    gl.uniform3fv(u.u_front, unit(front_colour));
    gl.uniform3fv(u.u_back, unit(back_colour));
    gl.uniform3fv(u.u_conflict, unit(okabe.purple));
    gl.uniform3fv(u.u_crowded, unit(okabe.vermillion));
    gl.uniform3fv(u.u_repeated, unit(okabe.green));
    gl.uniform3fv(u.u_pieces, piece_colours.flatMap(unit));
    gl.uniform1i(u.u_show, (shown.flipped ? bit.flipped : 0) | (shown.conflict ? bit.conflict : 0) |
      (shown.crowded ? bit.crowded : 0) | (shown.repeated ? bit.repeated : 0));
    gl.uniform1i(u.u_by_piece, view.by_piece ? 1 : 0);
    gl.enable(gl.POLYGON_OFFSET_FILL);
    gl.polygonOffset(1, 1);
    gl.bindVertexArray(view.mesh_vao);
    gl.drawArrays(gl.TRIANGLES, 0, (coarse ? view.slots.rows : mesh.drawn) * 3);
    gl.disable(gl.POLYGON_OFFSET_FILL);
  }

  function draw(view) {
    const { gl, canvas, shown, lines, selected } = view;
    const began = performance.now();
    resize(canvas);
    const m = matrices(view);
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(0x23 / 255, 0x27 / 255, 0x2e / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.DEPTH_TEST);
    gl.depthFunc(gl.LEQUAL);
    gl.disable(gl.CULL_FACE);

    const stride = view.slots.stride;
    const coarse = view.moving && stride > 1 && view.full_frame_ms > 50;
    draw_mesh(view, m, coarse);

    if (shown.boundary) {
      draw_lines(view, lines.boundary, okabe.yellow, 3, m);
    }
    if (shown.crowded) {
      draw_lines(view, lines.crowded, okabe.vermillion, 4, m);
    }
    if (shown.repeated) {
      draw_lines(view, lines.repeated, okabe.green, 4, m);
    }
    if (shown.conflict) {
      draw_lines(view, lines.loop, okabe.purple, 4, m);
    }
    if (shown.conflict && shown.edge) {
      draw_lines(view, lines.edge, okabe.white, 4, m);
    }
    if (view.selected_path) {
      draw_lines(view, view.selected_path, okabe.purple, 6, m);
    }
    if (view.selected_lines) {
      draw_lines(view, view.selected_lines, selected.kind === "conflict" ? okabe.white :
        marker_colour[selected.kind], 7, m);
    }
    gl.depthMask(true);

    gl.disable(gl.DEPTH_TEST);
    if (view.markers) {
      for (const kind of marker_kinds) {
        if (shown[kind]) {
          draw_marks(view, view.marks[kind], marker_colour[kind], 18, m);
        }
      }
    }
    if (view.selected_mark && view.markers) {
      draw_marks(view, view.selected_mark, marker_colour[selected.kind], 34, m);
    }
    gl.bindVertexArray(null);
    // A whole frame's time needs the renderer to finish it: reading back one pixel waits
    // for that. Only whole frames are timed, and the coarse ones never wait.
    if (!coarse && stride > 1) {
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, view.one_pixel);
      view.full_frame_ms = performance.now() - began;
    }
    view_state.last_frame_ms = performance.now() - began;
    view_state.coarse = coarse;
    view_state.frames = (view_state.frames || 0) + 1;
  }

  // ---- picking a finding ------------------------------------------------------------------

  function select(view, f) {
    const { gl, findings, mesh } = view;
    if (view.selected) {
      for (const d of view.selected.tris || []) {
        view.state[4 * d] &= ~bit.selected;
      }
    }
    free(gl, view.selected_lines);
    free(gl, view.selected_path);
    free(gl, view.selected_mark);
    view.selected_lines = null;
    view.selected_path = null;
    view.selected_mark = null;
    view.selected = f;
    for (const b of document.querySelectorAll(".finding")) {
      b.setAttribute("aria-pressed", b.finding === f ? "true" : "false");
    }
    const note = document.getElementById("selected");
    if (!f) {
      view.upload_state();
      view_state.selected = null;
      note.textContent = "Choose a finding to move the view to it.";
      request(view);
      return;
    }
    mark(view.state, f.tris || [], bit.selected);
    view.upload_state();
    if (f.segments.length > 0) {
      view.selected_lines = line_set(view, f.segments);
    }
    if (f.path) {
      view.selected_path = line_set(view, f.path);
    }
    if (f.centre) {
      view.selected_mark = marker_set(view, [f]);
      frame(view, f);
    }
    note.textContent = f.centre ? `${f.label}. ${f.detail}` :
      `${f.label} has no finite point to show. ${f.detail}`;
    view_state.selected = { kind: f.kind, index: findings[f.kind].indexOf(f),
      centre: f.centre, radius: f.radius, triangles: (f.tris || []).map((d) => number_of(mesh, d) + 1) };
    request(view);
  }

  function step_finding(view, by) {
    const list = Object.values(view.findings).flat().filter((f) => f.centre);
    if (list.length === 0) {
      return;
    }
    const at = list.indexOf(view.selected);
    select(view, list[(at + by + list.length) % list.length]);
  }

  // ---- input ------------------------------------------------------------------------------

  // Drag turns, right-drag or shift-drag pans, two pointers pinch to zoom and pan.
  function attach_pointers(view) {
    const { canvas } = view;
    const pointers = new Map();
    let pinch = null;
    canvas.addEventListener("pointerdown", (e) => {
      canvas.setPointerCapture(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY, pan: e.button === 2 || e.shiftKey });
      pinch = null;
    });
    canvas.addEventListener("pointermove", (e) => {
      const p = pointers.get(e.pointerId);
      if (!p) {
        return;
      }
      if (pointers.size === 1) {
        const dx = e.clientX - p.x;
        const dy = e.clientY - p.y;
        if (p.pan || e.shiftKey) {
          pan(view, dx, dy);
        } else {
          orbit(view, dx, dy);
        }
      }
      p.x = e.clientX;
      p.y = e.clientY;
      if (pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        const now = { gap: Math.hypot(a.x - b.x, a.y - b.y), x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
        if (pinch) {
          if (now.gap > 0 && pinch.gap > 0) {
            zoom(view, pinch.gap / now.gap);
          }
          pan(view, now.x - pinch.x, now.y - pinch.y);
        }
        pinch = now;
      }
    });
    const release = (e) => {
      pointers.delete(e.pointerId);
      pinch = null;
    };
    canvas.addEventListener("pointerup", release);
    canvas.addEventListener("pointercancel", release);
    canvas.addEventListener("contextmenu", (e) => e.preventDefault());
    canvas.addEventListener("wheel", (e) => {
      e.preventDefault();
      zoom(view, Math.exp(e.deltaY * 0.0015));
    }, { passive: false });
  }

  function attach_keys(view) {
    view.canvas.addEventListener("keydown", (e) => {
      const turn = 0.12;
      const shift = 40;
      const keys = {
        ArrowLeft: () => (e.shiftKey ? pan(view, -shift, 0) : orbit(view, -turn / 0.008, 0)),
        ArrowRight: () => (e.shiftKey ? pan(view, shift, 0) : orbit(view, turn / 0.008, 0)),
        ArrowUp: () => (e.shiftKey ? pan(view, 0, -shift) : orbit(view, 0, -turn / 0.008)),
        ArrowDown: () => (e.shiftKey ? pan(view, 0, shift) : orbit(view, 0, turn / 0.008)),
        "+": () => zoom(view, 1 / 1.2),
        "=": () => zoom(view, 1 / 1.2),
        PageUp: () => zoom(view, 1 / 1.2),
        "-": () => zoom(view, 1.2),
        PageDown: () => zoom(view, 1.2),
        r: () => reset(view),
        R: () => reset(view),
        Home: () => reset(view),
        n: () => step_finding(view, 1),
        p: () => step_finding(view, -1),
        Escape: () => select(view, null),
      };
      if (keys[e.key]) {
        e.preventDefault();
        keys[e.key]();
      }
    });
  }

  // The panel's controls, and a new frame when the canvas changes size (not for the size it
  // was first drawn at: that frame is drawn already).
  function attach_controls(view) {
    document.getElementById("reset").addEventListener("click", () => reset(view));
    document.getElementById("by-piece").addEventListener("change", (e) => {
      view.by_piece = e.target.checked;
      request(view);
    });
    document.getElementById("markers").addEventListener("change", (e) => {
      view.markers = e.target.checked;
      request(view);
    });
    for (const box of document.querySelectorAll("#legend input[data-kind]")) {
      box.addEventListener("change", () => {
        view.shown[box.dataset.kind] = box.checked;
        request(view);
      });
    }
    for (const b of document.querySelectorAll(".finding")) {
      b.addEventListener("click", () => select(view, b.finding));
    }
    new ResizeObserver(() => {
      const [w, h] = laid_out_size(view.canvas);
      if (w !== view.canvas.width || h !== view.canvas.height) {
        request(view);
      }
    }).observe(view.canvas);
    view.canvas.addEventListener("webglcontextlost", () => {
      show_error(new Error("the browser took back the view's WebGL context; reloading the " +
        "page draws it again"));
    });
  }

  // ---- for tests and for people measuring -------------------------------------------------

  function expose(view) {
    const { camera, centre, canvas, gl, findings, mesh } = view;
    // The camera as it is now, in the mesh's own coordinates (not as last drawn).
    Object.defineProperty(view_state, "camera", {
      get: () => ({ target: camera.target.map((v, i) => v + centre[i]),
        eye: eye_of(camera).map((v, i) => v + centre[i]), distance: camera.distance,
        yaw: camera.yaw, pitch: camera.pitch }),
    });
    Object.assign(view_state, {
      select: (kind, index) => select(view, findings[kind][index]),
      clear: () => select(view, null),
      reset: () => reset(view),
      draw: () => draw(view),
      // One frame as drawn while the view moves; true when it was coarse.
      draw_moving: () => {
        view.moving = true;
        draw(view);
        view.moving = false;
        return view_state.coarse;
      },
      set_camera: (c) => {
        Object.assign(camera, c);
        if (c.target) {
          camera.target = sub(c.target, centre);
        }
        draw(view);
      },
      // Where a point lands on the canvas, in CSS pixels from its top left corner.
      project: (p) => {
        const m = matrices(view);
        const q = times(m.proj, times(m.view, [...sub(p, centre), 1]));
        return { x: (q[0] / q[3] + 1) / 2 * canvas.clientWidth,
          y: (1 - q[1] / q[3]) / 2 * canvas.clientHeight, in_front: q[3] > 0 };
      },
      // Frames drawn while turning, each waited for by reading a pixel back: whole frames,
      // and the frames drawn while the view moves (coarse where whole ones are slow).
      measure_frames: (count = 30) => {
        const one = new Uint8Array(4);
        const run = (in_motion) => {
          const times_ms = [];
          view.moving = in_motion;
          for (let i = 0; i < count; i++) {
            const began = performance.now();
            camera.yaw += 0.05;
            draw(view);
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, one);
            times_ms.push(performance.now() - began);
            if (!in_motion) {
              view.full_frame_ms = times_ms[times_ms.length - 1];
            }
          }
          view.moving = false;
          times_ms.sort((a, b) => a - b);
          return { median_ms: times_ms[count >> 1], max_ms: times_ms[count - 1],
            mean_ms: times_ms.reduce((a, b) => a + b, 0) / count };
        };
        const whole = run(false);
        const turning = run(true);
        return { frames: count, ...whole, moving: { ...turning, coarse: view_state.coarse },
          triangles: mesh.drawn, width: canvas.width, height: canvas.height };
      },
      findings_of: (kind) => findings[kind].map((f) => ({ label: f.label, centre: f.centre,
        radius: f.radius })),
    });
  }

  // ---- the viewer -------------------------------------------------------------------------

  function start() {
    const info = read_json("pw-findings");
    const report_text = document.getElementById("pw-report").textContent;
    const mesh = read_mesh();
    const findings = make_findings(mesh, info);

    view_state.thinned = mesh.thinned;
    view_state.drawn = mesh.drawn;
    view_state.counts = {
      conflict: info.conflicts.length,
      crowded: info.crowded.length,
      boundary: info.boundary,
      repeated: info.repeated.length,
      not_finite: info.not_finite.length,
      flipped: info.flips,
      nested: (info.nested || []).length,
    };

    const { finite_drawn, centre, radius } = mesh_frame(mesh, info);
    const canvas = document.getElementById("view");
    const gl = canvas.getContext("webgl2", { antialias: true, preserveDrawingBuffer: true });
    build_panel(info, findings, report_text, mesh);
    if (!gl) {
      document.getElementById("no-gl").hidden = false;
      view_state.error = "no WebGL 2";
      view_state.ready = true;
      return;
    }

    const home = home_of(radius);
    const view = {
      gl, canvas, mesh, findings, finite_drawn, centre, radius, home,
      camera: { ...home, target: [...home.target] },
      shown: { conflict: true, edge: true, crowded: true, boundary: true, repeated: true,
        not_finite: true, flipped: true },
      by_piece: false,
      markers: true,
      selected: null,
      selected_lines: null,
      selected_path: null,
      selected_mark: null,
      slots: slots_of(mesh.drawn),
      programs: make_programs(gl),
      state: triangle_states(mesh, findings),
      pending: false,
      moving: false,
      full_frame_ms: 0,
      rest_timer: 0,
      one_pixel: new Uint8Array(4),
    };
    view.mesh_vao = mesh_buffers(view);
    state_buffer(view);
    place_findings(mesh, findings);
    finding_sets(view);
    attach_pointers(view);
    attach_keys(view);
    attach_controls(view);
    expose(view);
    draw(view);
    view_state.ready = true;
  }

  // ---- the panel --------------------------------------------------------------------------

  function element(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === "class") {
        e.className = v;
      } else if (k.startsWith("data-") || k.startsWith("aria-") || k === "for") {
        e.setAttribute(k, v);
      } else {
        e[k] = v;
      }
    }
    for (const c of children) {
      e.append(c);
    }
    return e;
  }

  function swatch(kind) {
    const s = element("span", { class: `swatch ${kind.swatch}`, "aria-hidden": "true" });
    if (kind.colour && kind.swatch !== "hatch") {
      s.style.background = `rgb(${kind.colour.join(",")})`;
    }
    if (kind.swatch === "none") {
      s.style.visibility = "hidden";
    }
    return s;
  }

  const counted = (n, one, many) => `${n.toLocaleString("en")} ${n === 1 ? one : many}`;

  function build_panel(info, findings, report_text, mesh) {
    const verdicts = {
      consistent: "Consistent: every face looks out of the material; orient would change nothing.",
      fixable: `Fixable: turning ${counted(info.flips, "triangle", "triangles")} makes every face look out of the material.`,
      conflict: "Conflict: some piece cannot be wound alike.",
    };
    const verdict = document.getElementById("verdict");
    verdict.dataset.verdict = info.verdict;
    verdict.textContent = verdicts[info.verdict] || info.verdict;

    if (mesh.thinned) {
      const note = document.getElementById("thinned");
      note.hidden = false;
      note.textContent = `This mesh has ${info.triangles.toLocaleString("en")} triangles; the ` +
        `page holds ${mesh.drawn.toLocaleString("en")} of them: every finding with the ` +
        "triangles around it, and an even sample of the rest. Open borders and turned " +
        "triangles are drawn where they fall on the triangles held; the counts are the whole mesh's.";
    }

    const summary = document.getElementById("summary");
    const rows = [
      ["Triangles", info.triangles.toLocaleString("en")],
      ["Pieces", `${info.pieces.toLocaleString("en")} (${info.closed.toLocaleString("en")} closed)`],
      ["Can be wound alike", `${info.orientable.toLocaleString("en")} of ${info.pieces.toLocaleString("en")} pieces`],
      ["Facing the wrong way", info.flips.toLocaleString("en")],
      ["Cavities", (info.cavities ?? 0).toLocaleString("en")],
      ["Side undecided", `${(info.undecided ?? 0).toLocaleString("en")} pieces`],
      ["Bounds a volume", info.bounds_volume ? "yes" : "no"],
      ["Open border edges", info.boundary.toLocaleString("en")],
      ["Crowded edges", info.crowded.length.toLocaleString("en")],
    ];
    const report = (() => {
      try {
        return JSON.parse(report_text);
      } catch {
        return null;
      }
    })();
    const volume = report && Array.isArray(report.pieces) && report.pieces.length === 1 ?
      report.pieces[0].volume : null;
    if (typeof volume === "number") {
      rows.push(["Volume", String(volume)]);
    }
    for (const [name, value] of rows) {
      summary.append(element("dt", {}, name), element("dd", {}, value));
    }

    const legend = document.getElementById("legend");
    legend.append(element("li", {}, swatch({ swatch: "fill", colour: front_colour }),
      "Front face: counter-clockwise as seen"));
    legend.append(element("li", {}, swatch({ swatch: "fill", colour: back_colour }),
      "Back face: clockwise as seen"));
    const ring = swatch({ swatch: "ring" });
    ring.style.borderColor = "#000";
    legend.append(element("li", {}, ring,
      "Ring: where a small finding lies; white for a triangle that cannot be drawn"));
    for (const kind of kinds) {
      if (kind.swatch === "none") {
        continue;
      }
      const box = element("input", { type: "checkbox", checked: true, "data-kind": kind.id,
        id: `show-${kind.id}` });
      legend.append(element("li", { title: kind.legend }, element("label", {}, box, swatch(kind),
        kind.legend)));
    }

    const host = document.getElementById("findings");
    let any = false;
    for (const kind of kinds) {
      if (kind.part_of) {
        continue;
      }
      const list = findings[kind.id];
      const count = window.polywindView.counts[kind.id];
      const section = element("section", { class: "kind", "data-kind": kind.id,
        "data-count": String(count) });
      section.append(element("h3", {}, swatch(kind), kind.name,
        element("span", { class: "count" }, count.toLocaleString("en"))));
      const ul = element("ul");
      let listed = 0;
      for (const f of list.slice(0, list_cap)) {
        const b = element("button", { type: "button", class: "finding", "aria-pressed": "false",
          title: f.detail }, f.label);
        b.finding = f;
        ul.append(element("li", {}, b));
        listed++;
      }
      section.append(ul);
      // The page holds the first thousand pieces with flips; it counts them all.
      const total = kind.id === "flipped" ? info.pieces_with_flips : list.length;
      if (total > listed) {
        section.append(element("p", { class: "note" },
          `${(total - listed).toLocaleString("en")} more not listed.`));
      }
      window.polywindView.listed[kind.id] = listed;
      if (count > 0) {
        host.append(section);
        any = true;
      }
    }
    if (!any) {
      host.append(element("p", { class: "note", id: "no-findings" }, "Nothing to show: no finding."));
    }

    // Up and down move between findings, as in a list; Tab leaves it.
    host.addEventListener("keydown", (e) => {
      const buttons = [...host.querySelectorAll(".finding")];
      const at = buttons.indexOf(document.activeElement);
      const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[e.key];
      if (at >= 0 && to !== undefined && buttons[to]) {
        e.preventDefault();
        buttons[to].focus();
      }
    });

    const shown_report = report_text.length > 200000 ?
      `${report_text.slice(0, 200000)}\n… (the rest is in the report file)` : report_text;
    document.getElementById("report-text").textContent = shown_report;
  }

  // Whatever goes wrong, now or in a later frame or event, is said on the page in words, over
  // the view; the console gets it as well.
  function show_error(error) {
    const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    view_state.error = view_state.error || text;
    view_state.ready = true;
    const box = document.getElementById("view-error");
    box.hidden = false;
    box.textContent = `The view could not be drawn: ${view_state.error}. The findings in the ` +
      "panel come from the report and still hold.";
  }
  window.addEventListener("error", (e) => show_error(e.error ?? e.message));
  window.addEventListener("unhandledrejection", (e) => show_error(e.reason));

  start();
})();
