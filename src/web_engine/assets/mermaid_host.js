// The diagram host page's own script: renders one diagram at a time into #d, answers the
// application through the "ksHost" channel object, makes every text readable on the box it
// stands on, and paints the result into a picture for the application.
(function () {
  'use strict';

  // The channel connects asynchronously; answers given before it is up wait here, so a
  // render started on the load-finished event is never lost.
  let host = null;
  const pending = [];
  function call(name, args) {
    if (host) host[name].apply(host, args);
    else pending.push([name, args]);
  }

  // Keys a caller's configuration may never change: the diagram text is untrusted.
  const LOCKED = ['securityLevel', 'secure', 'startOnLoad', 'maxTextSize', 'maxEdges',
                  'suppressErrorRendering', 'dompurifyConfig'];

  // The layout of very long labels costs more than their length (a 40,000-character label
  // kept the renderer busy for minutes): a line is cut in its middle past this length, which
  // keeps the syntax at its start and end.
  const MAX_LINE = 2000;
  const KEEP_TAIL = 40;

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function merge(into, from) {
    for (const key of Object.keys(from)) {
      if (isObject(from[key]) && isObject(into[key])) merge(into[key], from[key]);
      else into[key] = from[key];
    }
    return into;
  }

  // C4 shapes write their type and description at three quarters of their font size, which
  // the library sets to 14, and keep 50 between them: in a reply's width that is too small to
  // read. Larger type and closer shapes show larger in the same place.
  const C4_SHAPES = ['person', 'system', 'system_db', 'system_queue', 'container', 'container_db',
                     'container_queue', 'component', 'component_db', 'component_queue'];
  // The library fills c4 shapes with dark and mid blues and greys for white text: on the
  // lighter of them (a container's blue) neither white nor the ink reaches a clear contrast,
  // and drawn small both blur into the fill. As every other node, c4 shapes take light fills
  // with the ink on them, in both themes: blues for what is inside the system, from the
  // strongest (a person) to the lightest (a component), greys for what is outside it.
  const C4_FILLS = {
    person: ['#bfdbfe', '#2563eb'],
    system: ['#dbeafe', '#3b82f6'],
    container: ['#e0ecff', '#3b82f6'],
    component: ['#eff6ff', '#60a5fa'],
  };
  const C4_EXTERNAL_FILLS = {
    person: ['#cbd5e1', '#64748b'],
    system: ['#e2e8f0', '#64748b'],
    container: ['#e8edf4', '#94a3b8'],
    component: ['#f1f5f9', '#94a3b8'],
  };
  function c4Config() {
    const c4 = { boundaryFontSize: 16, messageFontSize: 14, c4ShapeMargin: 30 };
    for (const shape of C4_SHAPES) {
      c4[shape + 'FontSize'] = 18;
      c4['external_' + shape + 'FontSize'] = 18;
      const kind = shape.split('_')[0];
      c4[shape + '_bg_color'] = C4_FILLS[kind][0];
      c4[shape + '_border_color'] = C4_FILLS[kind][1];
      c4['external_' + shape + '_bg_color'] = C4_EXTERNAL_FILLS[kind][0];
      c4['external_' + shape + '_border_color'] = C4_EXTERNAL_FILLS[kind][1];
    }
    return c4;
  }

  function baseConfig(themeVars) {
    return {
      startOnLoad: false,
      theme: 'base',
      themeVariables: isObject(themeVars) ? themeVars : {},
      fontFamily: 'Inter, sans-serif',
      flowchart: { useMaxWidth: true },
      sequence: { useMaxWidth: true },
      c4: c4Config(),
    };
  }

  // The c4 layout starts a new row of shapes where the screen's width runs out: a width of its
  // own keeps a diagram's layout the same on every screen (and in the off-screen view), and
  // wide enough for the library's own four shapes to a row.
  try {
    Object.defineProperty(window.screen, 'availWidth', { get: function () { return 1600; }, configurable: true });
  } catch (e) { /* the screen's own width stays */ }

  function isC4(svg) { return /^c4/i.test(svg.getAttribute('aria-roledescription') || ''); }

  function overlap(a, b) {
    const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
    const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
  }

  // A c4 relationship's label stands at the middle of its line, which may put it over the
  // shape at either end and that shape's texts (a line shorter than its label). It is slid
  // along its line to the nearest place where it covers no shape and no other text, or where
  // it covers the least.
  const ALONG_LINE = [0.5, 0.45, 0.55, 0.4, 0.6, 0.35, 0.65, 0.3, 0.7, 0.25, 0.75, 0.2, 0.8];
  function placeC4Labels(svg) {
    if (!isC4(svg)) return;
    const shapes = Array.prototype.filter.call(svg.querySelectorAll('rect, path, circle, ellipse, polygon'),
                                               function (el) { return !el.closest('defs, marker') && surfaceOf(el); });
    const texts = Array.prototype.filter.call(svg.querySelectorAll('text'), function (t) {
      return t.textContent.trim() && !t.closest('defs, marker');
    });
    for (const line of svg.querySelectorAll('[marker-end], [marker-start]')) {
      const label = [];
      for (let e = line.nextElementSibling; e && e.localName === 'text'; e = e.nextElementSibling) label.push(e);
      if (!label.length) continue;
      let length = 0, m = null;
      try { length = line.getTotalLength(); m = line.getScreenCTM(); } catch (e) { continue; }
      if (!m || !(length > 0) || !(m.a > 0)) continue;
      const at = function (f) {
        const p = line.getPointAtLength(length * f);
        return [p.x * m.a + p.y * m.c + m.e, p.x * m.b + p.y * m.d + m.f];
      };
      const block = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
      for (const t of label) {
        const r = t.getBoundingClientRect();
        block.left = Math.min(block.left, r.left); block.top = Math.min(block.top, r.top);
        block.right = Math.max(block.right, r.right); block.bottom = Math.max(block.bottom, r.bottom);
      }
      const others = shapes.map(function (el) { return el.getBoundingClientRect(); }).concat(
        texts.filter(function (t) { return label.indexOf(t) < 0; }).map(function (t) { return t.getBoundingClientRect(); }));
      const middle = at(0.5);
      let best = null, least = Infinity;
      for (const f of ALONG_LINE) {
        const p = at(f), dx = p[0] - middle[0], dy = p[1] - middle[1];
        const moved = { left: block.left + dx, right: block.right + dx, top: block.top + dy, bottom: block.bottom + dy };
        let covered = 0;
        for (const r of others) covered += overlap(moved, r);
        if (covered < least) { least = covered; best = [dx, dy]; }
        if (covered === 0) break;
      }
      if (!best || (best[0] === 0 && best[1] === 0)) continue;
      for (const t of label) {
        t.setAttribute('x', String(parseFloat(t.getAttribute('x') || '0') + best[0] / m.a));
        t.setAttribute('y', String(parseFloat(t.getAttribute('y') || '0') + best[1] / m.d));
      }
    }
  }

  // A c4 diagram keeps a wide empty margin around what it draws (room for a row that never
  // came): its view box is fitted to the drawing, which then shows larger in the same place.
  const C4_MARGIN = 12;
  function fitC4(svg) {
    if (!isC4(svg)) return;
    let b = null;
    try { b = svg.getBBox(); } catch (e) { return; }
    if (!(b.width > 0 && b.height > 0)) return;
    const w = b.width + 2 * C4_MARGIN, h = b.height + 2 * C4_MARGIN;
    svg.setAttribute('viewBox', (b.x - C4_MARGIN) + ' ' + (b.y - C4_MARGIN) + ' ' + w + ' ' + h);
    svg.style.maxWidth = w + 'px';
  }

  function lockedConfig(config) {
    config.securityLevel = 'strict';
    config.startOnLoad = false;
    config.suppressErrorRendering = true;
    return config;
  }

  function capLines(source) {
    const lines = String(source).split('\n');
    let changed = false;
    for (let i = 0; i < lines.length; ++i) {
      const line = lines[i];
      if (line.length > MAX_LINE) {
        lines[i] = line.slice(0, MAX_LINE - KEEP_TAIL - 1) + '\u2026' + line.slice(line.length - KEEP_TAIL);
        changed = true;
      }
    }
    return changed ? lines.join('\n') : String(source);
  }

  const holder = () => document.getElementById('d');
  function svgElement() { return document.querySelector('#d > svg'); }

  // ---- Zoom and pan inside the page (the off-screen renderer clears them) ------------------

  let scale = 1, panX = 0, panY = 0;
  function applyTransform() {
    const svg = svgElement();
    if (!svg) return;
    svg.style.transform = (scale === 1 && panX === 0 && panY === 0)
      ? '' : 'translate(' + panX + 'px,' + panY + 'px) scale(' + scale + ')';
  }
  window.__ksZoomBy = function (factor) {
    const f = Number(factor);
    if (!isFinite(f) || f <= 0) return;
    scale = Math.min(20, Math.max(0.05, scale * f));
    applyTransform();
  };
  window.__ksZoomReset = function () {
    scale = 1; panX = 0; panY = 0;
    applyTransform();
  };
  window.__ksZoom = function () { return scale; };

  // ---- Colours ----------------------------------------------------------------------------

  // [r, g, b, a] of a computed colour ("rgb(…)", "rgba(…)"); null for none, gradients and
  // anything else that is not one colour.
  function parseColor(text) {
    const m = /^rgba?\(([^)]+)\)$/.exec(String(text || '').trim());
    if (!m) return null;
    const parts = m[1].split(',').map(function (p) { return parseFloat(p); });
    if (parts.length < 3 || parts.some(function (p) { return !isFinite(p); })) return null;
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  }
  function channel(v) {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  }
  function luminance(c) { return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]); }
  function contrast(a, b) {
    const la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }
  function over(top, alpha, below) {
    return [0, 1, 2].map(function (i) { return top[i] * alpha + below[i] * (1 - alpha); }).concat([1]);
  }
  function cssColor(c) { return 'rgb(' + Math.round(c[0]) + ',' + Math.round(c[1]) + ',' + Math.round(c[2]) + ')'; }

  const SHAPES = { rect: 1, path: 1, polygon: 1, circle: 1, ellipse: 1, polyline: 1 };

  // How much of an element's own paint shows, through the opacity of its ancestors.
  function opacityOf(el) {
    let o = 1;
    for (let e = el; e && e !== document.body; e = e.parentElement) {
      const v = parseFloat(getComputedStyle(e).opacity);
      if (isFinite(v)) o *= v;
    }
    return o;
  }

  // A paint of an SVG shape as one colour: a plain colour, or a gradient ("url(#id)") as the
  // mean of its stops, which is what a text standing on some part of it sees on average.
  function paintColor(text) {
    const plain = parseColor(text);
    if (plain) return plain;
    const m = /^url\("?#([^")]+)"?\)/.exec(String(text || '').trim());
    const gradient = m ? document.getElementById(m[1]) : null;
    if (!gradient) return null;
    const sum = [0, 0, 0, 0];
    let n = 0;
    for (const stop of gradient.querySelectorAll('stop')) {
      const c = parseColor(getComputedStyle(stop).stopColor);
      if (!c) continue;
      for (let i = 0; i < 4; ++i) sum[i] += c[i];
      ++n;
    }
    return n ? sum.map(function (v) { return v / n; }) : null;
  }

  // Lines this wide are bands a text may stand on (flows of a sankey diagram, wide edges).
  const BAND = 3;

  // The colour an element paints as a surface: an SVG shape's fill (or its stroke, when that
  // is a wide band), an HTML box's background; null when it paints none.
  function surfaceOf(el) {
    const style = getComputedStyle(el);
    if (el instanceof SVGElement) {
      if (!SHAPES[el.localName]) return null;
      const fill = paintColor(style.fill);
      if (fill) {
        const a = fill[3] * (parseFloat(style.fillOpacity) || 0) * opacityOf(el);
        if (a > 0.02) return [fill, a];
      }
      const stroke = paintColor(style.stroke);
      if (!stroke || !(parseFloat(style.strokeWidth) >= BAND)) return null;
      const a = stroke[3] * (parseFloat(style.strokeOpacity) || 0) * opacityOf(el);
      return a > 0.02 ? [stroke, a] : null;
    }
    const bg = parseColor(style.backgroundColor);
    if (!bg || bg[3] <= 0.02) return null;
    return [bg, bg[3] * opacityOf(el)];
  }

  function covers(el, x, y) {
    if (getComputedStyle(el).display === 'inline') {
      for (const child of el.children)
        if (!getComputedStyle(child).display.startsWith('inline')) return false;
    }
    for (const r of el.getClientRects())
      if (r.width > 0 && r.height > 0 && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return true;
    return false;
  }

  // The surfaces behind the point (x, y) of `el`, not counting `el` itself, the nearest first:
  // each as [colour, alpha, element]. The search stops at the first opaque one.
  function layersAt(el, x, y) {
    const layers = [];
    // An HTML label's own boxes (an edge label's background) lie under its text, where they
    // have boxes of their own: an inline element around a paragraph paints no background.
    const fo = el.closest ? el.closest('foreignObject') : null;
    if (fo) {
      for (let e = el; e && e !== fo; e = e.parentElement) {
        const s = surfaceOf(e);
        if (s && covers(e, x, y)) layers.push([s[0], s[1], e]);
      }
    }
    const stop = holder();
    for (const e of document.elementsFromPoint(x, y)) {
      if (e === stop || e === document.body || e === document.documentElement) break;
      if (e === el || el.contains(e) || e.contains(el) || (fo && (fo.contains(e) || e.contains(fo)))) continue;
      // Drawn later, so over it: what covers a line or a text is not what it stands on.
      if (el.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) continue;
      const s = surfaceOf(e);
      if (!s) continue;
      layers.push([s[0], s[1], e]);
      if (s[1] >= 0.98) break;
    }
    return layers;
  }

  function compose(layers, box) {
    let colour = box;
    for (let i = layers.length - 1; i >= 0; --i) colour = over(layers[i][0], Math.min(1, layers[i][1]), colour);
    return colour;
  }

  // The colour behind the point (x, y) of `el`, not counting `el` itself: the surfaces under
  // it down to the box, blended where they are see-through.
  function backdropAt(el, x, y, box) {
    return compose(layersAt(el, x, y), box);
  }

  function centreOf(el) {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return null;
    return [r.left + r.width / 2, r.top + r.height / 2];
  }

  // Points across a text's box, along its middle line: a label may start on one surface and
  // end on another (a label under an icon that reaches into the icon's box). An SVG text is
  // measured in its own frame, so a turned label (a commit's, at 45 degrees) is looked at
  // where its letters are, not across the upright box around it.
  const ALONG = [0.5, 0.05, 0.3, 0.7, 0.95];
  function pointsOf(el) {
    if (el instanceof SVGGraphicsElement) {
      let b = null, m = null;
      try { b = el.getBBox(); m = el.getScreenCTM(); } catch (e) { b = null; }
      if (b && m && b.width > 0 && b.height > 0) {
        const y = b.y + b.height / 2;
        return ALONG.map(function (f) {
          const x = b.x + b.width * f;
          return [x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f];
        });
      }
    }
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return [];
    const y = r.top + r.height / 2;
    return ALONG.map(function (f) { return [r.left + r.width * f, y]; });
  }

  function hasOwnText(el) {
    for (const n of el.childNodes)
      if (n.nodeType === Node.TEXT_NODE && n.nodeValue.trim()) return true;
    return false;
  }

  // What a text needs against what it stands on to be read, and what the page aims at when it
  // changes a colour (a little more, so that the painted picture's rounding keeps the mark).
  const TEXT_CONTRAST = 4.5;
  const TEXT_AIM = 4.7;

  // Every text of the diagram: what is painted, in which property, and its colour with how
  // much of it shows.
  function textsOf(root) {
    const out = [];
    for (const text of root.querySelectorAll('text')) {
      if (text.closest('defs, marker') || !text.textContent.trim()) continue;
      const spans = Array.prototype.filter.call(text.querySelectorAll('tspan'), function (s) {
        return s.textContent.trim();
      });
      const painted = spans.length ? spans[0] : text;
      const colour = parseColor(getComputedStyle(painted).fill);
      if (!colour) continue;
      out.push({ el: text, els: [text].concat(spans), property: 'fill', colour: colour,
                 alpha: colour[3] * (parseFloat(getComputedStyle(painted).fillOpacity) || 0) * opacityOf(painted) });
    }
    for (const fo of root.querySelectorAll('foreignObject')) {
      for (const el of fo.querySelectorAll('*')) {
        if (!hasOwnText(el)) continue;
        const colour = parseColor(getComputedStyle(el).color);
        if (!colour) continue;
        out.push({ el: el, els: [el], property: 'color', colour: colour, alpha: colour[3] * opacityOf(el) });
      }
    }
    return out;
  }

  // A surface painted by a wide stroke (a flow of a sankey diagram): a mark of the data, never
  // a label's box.
  function isBand(el) {
    if (!(el instanceof SVGElement)) return false;
    const style = getComputedStyle(el);
    const fill = paintColor(style.fill);
    return !(fill && fill[3] * (parseFloat(style.fillOpacity) || 0) > 0.02);
  }

  // A see-through surface drawn opaque: the shape's own opacity and its fill (or its
  // background) go to full.
  function makeOpaque(el) {
    const style = getComputedStyle(el);
    el.style.setProperty('opacity', '1', 'important');
    if (el instanceof SVGElement) {
      el.style.setProperty('fill-opacity', '1', 'important');
      const fill = paintColor(style.fill);
      if (fill && fill[3] < 1) el.style.setProperty('fill', cssColor(fill), 'important');
      return;
    }
    const bg = parseColor(style.backgroundColor);
    if (bg) el.style.setProperty('background-color', cssColor(bg), 'important');
  }

  // Label boxes made for a light page: a see-through light box right under a label (an edge's
  // or a commit's) turns to a muddy grey on a dark one, and neither text colour reads well on
  // that. On a dark box they are drawn opaque, as the nodes are.
  function settleLabelBoxes(texts, box) {
    if (luminance(box) >= 0.3) return;
    const settle = new Set();
    for (const t of texts) {
      const r = t.el.getBoundingClientRect();
      const points = pointsOf(t.el);
      if (!(r.width > 0 && r.height > 0) || !points.length) continue;
      const top = layersAt(t.el, points[0][0], points[0][1])[0];
      if (!top || top[1] >= 0.98 || luminance(top[0]) <= luminance(box) || isBand(top[2])) continue;
      const own = top[2].getBoundingClientRect();
      if (own.width * own.height <= 4 * r.width * r.height) settle.add(top[2]);
    }
    for (const el of settle) makeOpaque(el);
  }

  // The lines of a diagram (strokes of unfilled shapes: edges, axes, grid lines, outlines of
  // groups) that come near one of the texts' boxes (`textRects`, on screen) as points along
  // them, every few pixels, in a grid of cells for looking up what crosses a text.
  const CELL = 16;
  function linePoints(root, textRects) {
    const cells = new Map();
    for (const el of root.querySelectorAll('path, line, polyline, polygon, rect, circle, ellipse')) {
      if (el.closest('svg') !== root || el.closest('defs, marker, clipPath, mask, pattern, symbol, foreignObject')) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.display === 'none') continue;
      const fill = parseColor(style.fill);
      if (fill && fill[3] * (parseFloat(style.fillOpacity) || 0) > 0.02) continue; // a surface
      const stroke = parseColor(style.stroke);
      if (!stroke || stroke[3] * (parseFloat(style.strokeOpacity) || 0) * opacityOf(el) < 0.3) continue;
      const width = parseFloat(style.strokeWidth);
      if (!(width > 0) || width >= BAND) continue;
      // Only a line that comes near a text can run through one: the others are not sampled.
      const r = el.getBoundingClientRect();
      if (!textRects.some(function (t) {
        return r.left <= t.right && r.right >= t.left && r.top <= t.bottom && r.bottom >= t.top;
      })) continue;
      let length = 0, m = null;
      try { length = el.getTotalLength(); m = el.getScreenCTM(); } catch (e) { continue; }
      if (!m || !(length > 0)) continue;
      const step = Math.max(3, length / 400);
      for (let d = 0; d <= length; d += step) {
        const p = el.getPointAtLength(d);
        const x = p.x * m.a + p.y * m.c + m.e, y = p.x * m.b + p.y * m.d + m.f;
        const key = Math.floor(x / CELL) + ',' + Math.floor(y / CELL);
        if (!cells.has(key)) cells.set(key, []);
        cells.get(key).push([x, y]);
      }
    }
    return cells;
  }

  // Whether a line runs through a text's letters (its box in its own frame, less the room
  // above and below them).
  function crossed(el, cells) {
    if (!cells.size) return false;
    let inside = null;
    if (el instanceof SVGGraphicsElement) {
      let b = null, m = null;
      try { b = el.getBBox(); m = el.getScreenCTM(); } catch (e) { b = null; }
      if (!b || !m || !(b.width > 0 && b.height > 0)) return false;
      const inverse = m.inverse();
      inside = function (x, y) {
        const u = x * inverse.a + y * inverse.c + inverse.e, v = x * inverse.b + y * inverse.d + inverse.f;
        return u > b.x && u < b.x + b.width && v > b.y + b.height * 0.25 && v < b.y + b.height * 0.75;
      };
    } else {
      const r = el.getBoundingClientRect();
      if (!(r.width > 0 && r.height > 0)) return false;
      inside = function (x, y) {
        return x > r.left && x < r.right && y > r.top + r.height * 0.25 && y < r.bottom - r.height * 0.25;
      };
    }
    const r = el.getBoundingClientRect();
    for (let cx = Math.floor(r.left / CELL); cx <= Math.floor(r.right / CELL); ++cx)
      for (let cy = Math.floor(r.top / CELL); cy <= Math.floor(r.bottom / CELL); ++cy)
        for (const p of cells.get(cx + ',' + cy) || [])
          if (inside(p[0], p[1])) return true;
    return false;
  }

  // Text takes its colour from the theme, whatever it stands on; where it lacks contrast with
  // what it stands on, it gets the ink or the light text colour, whichever reads there. A text
  // that a line runs through, or that stands across surfaces no one colour reads on all of (a
  // label over a line and the shape it points at, a label across the flows of a sankey
  // diagram), is cut out of them by a halo of what it stands on (or of the page, where no
  // colour reads on that).
  function makeReadable(root, box, ink, light) {
    settleLabelBoxes(textsOf(root), box);
    const texts = textsOf(root);
    const cells = linePoints(root, texts.map(function (t) { return t.el.getBoundingClientRect(); }));
    const changes = [];
    for (const t of texts) {
      const behinds = pointsOf(t.el).map(function (p) { return backdropAt(t.el, p[0], p[1], box); });
      if (!behinds.length) continue;
      const seenOn = function (b) { return contrast(over(t.colour, t.alpha, b), b); };
      const now = Math.min.apply(null, behinds.map(seenOn));
      const struck = crossed(t.el, cells);
      if (now >= TEXT_CONTRAST && !struck) continue;
      const score = function (c) { return Math.min.apply(null, behinds.map(function (b) { return contrast(c, b); })); };
      const best = score(ink) >= score(light) ? ink : light;
      if (!struck && score(best) >= TEXT_AIM) {
        changes.push([t, cssColor(best), null]);
        continue;
      }
      const centre = behinds[0];
      const ground = Math.max(contrast(ink, centre), contrast(light, centre)) >= TEXT_AIM ? centre : box;
      const colour = seenOn(ground) >= TEXT_CONTRAST
                         ? null
                         : cssColor(contrast(ink, ground) >= contrast(light, ground) ? ink : light);
      changes.push([t, colour, cssColor(ground)]);
    }
    // Measured first, changed after: a change must not alter what a later check sees.
    for (const [t, colour, halo] of changes) {
      for (const el of t.els) {
        if (colour) el.style.setProperty(t.property, colour, 'important');
        if (!halo) continue;
        if (t.property === 'fill') {
          const size = parseFloat(getComputedStyle(el).fontSize) || 12;
          el.style.setProperty('stroke', halo, 'important');
          el.style.setProperty('stroke-opacity', '1', 'important');
          el.style.setProperty('stroke-width', Math.max(2, size * 0.22) + 'px', 'important');
          el.style.setProperty('stroke-linejoin', 'round', 'important');
          el.style.setProperty('paint-order', 'stroke', 'important');
        } else {
          el.style.setProperty('background-color', halo, 'important');
          el.style.setProperty('border-radius', '3px', 'important');
        }
      }
    }
  }

  // Drawing orders that only work on a light page. Multiplied colours vanish into a dark
  // box, and labels drawn before the translucent shapes that cross them (the flows of a
  // sankey diagram) end up under them: those labels are raised above everything.
  function unburyLabels(root, box) {
    if (luminance(box) < 0.3) {
      for (const el of root.querySelectorAll('*')) {
        if (getComputedStyle(el).mixBlendMode === 'multiply') el.style.setProperty('mix-blend-mode', 'normal', 'important');
      }
    }
    for (const labels of root.querySelectorAll('g.node-labels')) {
      const parent = labels.parentNode;
      if (parent && labels.nextElementSibling) parent.appendChild(labels);
    }
    tintNodes(root, box);
  }

  // Nodes filled see-through so that a light page makes tints of their colours (a treemap's
  // sections and, within them, its leaves): on a dark box the same fills turn to mid-tones
  // that no text colour reads on by much. There they are drawn opaque in the tint they have on
  // a light page, as every other node keeps its light fill; nested ones in document order, so
  // that each is tinted over its already settled parent.
  const SEE_THROUGH_NODES = 'rect.treemapSection, rect.treemapLeaf';
  const LIGHT_PAGE = [255, 255, 255, 1];
  function tintNodes(root, box) {
    if (luminance(box) >= 0.3) return;
    for (const el of root.querySelectorAll(SEE_THROUGH_NODES)) {
      const own = surfaceOf(el);
      const centre = centreOf(el);
      if (!own || own[1] >= 0.98 || !centre) continue;
      const under = backdropAt(el, centre[0], centre[1], LIGHT_PAGE);
      el.style.setProperty('fill', cssColor(over(own[0], own[1], under)), 'important');
      el.style.setProperty('fill-opacity', '1', 'important');
      el.style.setProperty('opacity', '1', 'important');
    }
  }

  // What a line needs against what it is drawn on to be seen at a glance.
  const LINE_CONTRAST = 2.2;

  // Lines, outlines and arrow heads drawn in a colour close to what they stand on (the box, or
  // surfaces under them) get a line colour that shows there: the theme's, or the other
  // theme's where the line crosses surfaces of the opposite lightness. A line that shows
  // along some of its length (an edge under its own label) is seen. Icons are pictures of
  // their own and keep their colours.
  const CLOSED = { rect: 1, circle: 1, ellipse: 1, polygon: 1 };
  function makeLinesVisible(root, box, lines) {
    const best = function (behinds, alpha) {
      let pick = null, score = -1;
      for (const candidate of lines) {
        for (const behind of behinds) {
          const c = contrast(over(candidate, alpha, behind), behind);
          if (c > score) { score = c; pick = candidate; }
        }
      }
      return [pick, score];
    };
    const changes = [];
    for (const el of root.querySelectorAll('path, line, polyline, polygon, rect, circle, ellipse')) {
      if (el.closest('svg') !== root || el.closest('foreignObject')) continue;
      const style = getComputedStyle(el);
      if (el.closest('marker')) {
        for (const property of ['fill', 'stroke']) {
          const colour = parseColor(style[property]);
          if (!colour || colour[3] <= 0.5 || contrast(colour, box) >= LINE_CONTRAST) continue;
          changes.push([el, property, cssColor(best([box], 1)[0])]);
        }
        continue;
      }
      if (el.closest('defs, clipPath, mask, pattern, symbol')) continue;
      const fill = parseColor(style.fill);
      if (fill && fill[3] * (parseFloat(style.fillOpacity) || 0) > 0.02 && el.localName !== 'line') continue; // a surface
      const stroke = parseColor(style.stroke);
      const alpha = stroke ? Math.min(1, stroke[3] * (parseFloat(style.strokeOpacity) || 0) * opacityOf(el)) : 0;
      if (!stroke || alpha < 0.3 || !(parseFloat(style.strokeWidth) > 0)) continue;
      const behinds = [];
      try {
        const length = el.getTotalLength();
        const m = el.getScreenCTM();
        for (const f of [0.3, 0.5, 0.7]) {
          const p = el.getPointAtLength(length * f);
          if (m) behinds.push(backdropAt(el, p.x * m.a + p.y * m.c + m.e, p.x * m.b + p.y * m.d + m.f, box));
        }
      } catch (e) { /* not measurable: left as it is */ }
      if (!behinds.length) continue;
      // An outline parts its inside from the page around it: it shows if it shows on either.
      if (CLOSED[el.localName]) behinds.push(box);
      const now = Math.max.apply(null, behinds.map(function (b) { return contrast(over(stroke, alpha, b), b); }));
      if (now >= LINE_CONTRAST) continue;
      // Faint by choice (a see-through line) stays see-through, in a colour that shows.
      const [pick, score] = best(behinds, alpha);
      if (!pick || score <= now) continue;
      changes.push([el, 'stroke', cssColor(pick)]);
    }
    for (const [el, property, value] of changes) el.style.setProperty(property, value, 'important');
  }

  // Icons drawn in the text colour ("currentColor": the pictograms of an icon pack) take the
  // one that reads on the box.
  function colourIcons(root, box, ink, light) {
    const best = contrast(ink, box) >= contrast(light, box) ? ink : light;
    root.style.setProperty('color', cssColor(best));
  }

  function boxColour(background, cssVars) {
    const probe = document.createElement('div');
    document.body.appendChild(probe);
    const read = function (value) {
      probe.style.backgroundColor = '';
      probe.style.backgroundColor = String(value || '');
      const c = parseColor(getComputedStyle(probe).backgroundColor);
      return c && c[3] > 0.5 ? c : null;
    };
    const colour = read(background) || read(isObject(cssVars) ? cssVars['--ks-box'] : null) || [255, 255, 255, 1];
    probe.remove();
    return colour;
  }

  function textColours(themeVars, cssVars, box) {
    const vars = isObject(cssVars) ? cssVars : {};
    const theme = isObject(themeVars) ? themeVars : {};
    const probe = document.createElement('div');
    document.body.appendChild(probe);
    const read = function (value, fallback) {
      probe.style.color = '';
      probe.style.color = String(value || '');
      return parseColor(getComputedStyle(probe).color) || fallback;
    };
    const ink = read(vars['--ks-text'] || theme.textColor, [17, 24, 39, 1]);
    // The light text of the dark theme: the colour titles take there.
    const title = read(vars['--ks-title'] || theme.titleColor, ink);
    const light = luminance(title) > 0.5 ? title : [229, 231, 235, 1];
    const line = read(vars['--ks-line'] || theme.lineColor, [148, 163, 184, 1]);
    probe.remove();
    // The theme's line colour first, then the light and the dark theme's, then the text
    // colours for lines across mid-grey surfaces.
    const lines = [line, [148, 163, 184, 1], [71, 85, 105, 1], light, ink];
    return { ink: ink, light: light, lines: lines };
  }

  // ---- Rendering --------------------------------------------------------------------------

  const EMPTY = 'The diagram drew nothing. Its source:';
  const DRAWN = 'text, rect, path, circle, ellipse, polygon, polyline, line, image, foreignObject';

  // A render the library calls a success can still be a blank picture (a diagram whose
  // statements it read but draws nothing of): no text, no shape of any size.
  function drawsNothing(svg) {
    if (!svg) return true;
    for (const el of svg.querySelectorAll(DRAWN)) {
      if (el.closest('defs, marker, clipPath, mask, pattern, symbol')) continue;
      if (el.localName === 'text' || el.localName === 'foreignObject') {
        if (el.textContent.trim()) return false;
        continue;
      }
      let box = null;
      try { box = el.getBBox(); } catch (e) { box = null; }
      if (box && (box.width > 0.5 || box.height > 0.5)) return false;
    }
    return true;
  }

  let serial = 0;
  window.__ksRender = async function (source, themeVars, background, cssVars, config) {
    const mine = ++serial;
    const target = holder();
    // Whatever an earlier picture or measurement set up goes.
    target.removeAttribute('style');
    document.body.style.margin = '';
    document.body.style.background = typeof background === 'string' ? background : 'transparent';
    if (isObject(cssVars)) {
      for (const name of Object.keys(cssVars)) {
        if (name.startsWith('--')) document.documentElement.style.setProperty(name, String(cssVars[name]));
      }
    }
    const conf = baseConfig(themeVars);
    if (isObject(config)) {
      const extra = Object.assign({}, config);
      for (const key of LOCKED) delete extra[key];
      merge(conf, extra);
    }
    try {
      mermaid.initialize(lockedConfig(conf));
      const result = await mermaid.render('ks-diagram-' + mine, capLines(source));
      if (mine !== serial) return;
      target.innerHTML = result.svg;
      scale = 1; panX = 0; panY = 0;
      if (drawsNothing(svgElement())) {
        target.replaceChildren();
        throw new Error(EMPTY + '\n\n' + String(source).replace(/\s+$/, ''));
      }
      const box = boxColour(background, cssVars);
      const colours = textColours(themeVars, cssVars, box);
      const svg = svgElement();
      if (svg) {
        try {
          placeC4Labels(svg);
          fitC4(svg);
          unburyLabels(svg, box);
          colourIcons(svg, box, colours.ink, colours.light);
          makeReadable(svg, box, colours.ink, colours.light);
          makeLinesVisible(svg, box, colours.lines);
        } catch (e) { /* the diagram stays as drawn */ }
      }
      call('onMermaidRender', [true, null]);
    } catch (err) {
      if (mine !== serial) return;
      const message = (err && err.message) ? String(err.message) : String(err || '');
      const box = document.createElement('div');
      box.className = 'ks-error';
      box.textContent = message;
      target.replaceChildren(box);
      call('onMermaidRender', [false, message]);
    }
    // The library leaves a measuring element behind when a render fails.
    const stray = document.getElementById('dks-diagram-' + mine);
    if (stray) stray.remove();
  };

  // ---- Pictures ---------------------------------------------------------------------------

  // How much a transform enlarges what it draws (the square root of its area's scale: a turned
  // label's letters keep their size).
  function scaleOf(m) {
    return m ? Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) : 0;
  }

  // The font size of the smallest text the diagram shows, in its own units (those of its view
  // box); 0 when it shows none.
  function smallestText(svg) {
    const whole = scaleOf(svg.getScreenCTM());
    if (!(whole > 0)) return 0;
    let least = Infinity;
    for (const t of textsOf(svg)) {
      const style = getComputedStyle(t.el);
      if (style.visibility === 'hidden' || style.display === 'none' || !(t.alpha > 0.02)) continue;
      const r = t.el.getBoundingClientRect();
      if (!(r.width > 0 && r.height > 0)) continue;
      // An HTML label is laid out in the units of the foreignObject that holds it.
      const frame = t.property === 'fill' ? t.el : t.el.closest('foreignObject');
      let m = null;
      try { m = frame && frame.getScreenCTM(); } catch (e) { m = null; }
      // Its letters are those of its spans where it has any, which may set sizes of their own.
      const painted = t.els.length > 1 ? t.els.slice(1) : t.els;
      const font = Math.min.apply(null, painted.map(function (e) {
        return parseFloat(getComputedStyle(e).fontSize) || Infinity;
      }));
      const size = font * scaleOf(m) / whole;
      if (size > 0 && isFinite(size)) least = Math.min(least, size);
    }
    return isFinite(least) ? least : 0;
  }

  // The diagram's size at scale 1 (its view box) and the font size of its smallest text in
  // the same units, as JSON text {w, h, t}; null when the page shows no diagram.
  window.__ksMeasure = function () {
    const svg = svgElement();
    if (!svg) return null;
    const t = smallestText(svg);
    const vb = svg.viewBox && svg.viewBox.baseVal;
    if (vb && vb.width > 0 && vb.height > 0) return JSON.stringify({ w: vb.width, h: vb.height, t: t });
    const r = svg.getBoundingClientRect();
    return JSON.stringify({ w: Math.max(1, r.width), h: Math.max(1, r.height), t: t });
  };

  // Paints #d into a PNG, `ratio` device pixels per CSS pixel, and hands it to the
  // application: "onMermaidPicture" with the PNG as a data address ('' when it failed) and
  // JSON text {w, h, links} (the picture's size in CSS pixels; the diagram's links, placed
  // in scale-1 coordinates). With `factor` > 0 the diagram is first laid out alone at
  // `factor` times its size; otherwise #d is taken as it is laid out (the off-screen
  // renderer's measured area).
  window.__ksPicture = function (factor, ratio) {
    const answer = function (url, info) { call('onMermaidPicture', [url, info ? JSON.stringify(info) : '']); };
    const svg = svgElement();
    const target = holder();
    if (!svg) { answer('', null); return; }
    const pixelRatio = Number(ratio) > 0 ? Number(ratio) : 1;
    const f = Number(factor);
    const natural = JSON.parse(window.__ksMeasure());
    svg.style.transform = '';
    if (f > 0) {
      const w = Math.max(1, Math.ceil(natural.w * f)), h = Math.max(1, Math.ceil(natural.h * f));
      svg.style.maxWidth = 'none';
      svg.style.maxHeight = 'none';
      svg.style.width = (natural.w * f) + 'px';
      svg.style.height = (natural.h * f) + 'px';
      const s = target.style;
      s.width = w + 'px'; s.height = h + 'px'; s.overflow = 'hidden';
    }
    const area = target.getBoundingClientRect();
    const box = svg.getBoundingClientRect();
    const w = Math.max(1, Math.round(area.width)), h = Math.max(1, Math.round(area.height));
    const toNatural = box.width > 0 ? natural.w / box.width : 1;
    const links = [];
    for (const a of svg.querySelectorAll('a')) {
      const href = (a.getAttribute('href') || a.getAttribute('xlink:href') || '').trim();
      if (!/^(https?:|mailto:)/i.test(href)) continue;
      const r = a.getBoundingClientRect();
      if (!(r.width > 0 && r.height > 0)) continue;
      links.push({ x: (r.left - box.left) * toNatural, y: (r.top - box.top) * toNatural,
                   w: r.width * toNatural, h: r.height * toNatural, href: href });
    }
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(w * pixelRatio));
    canvas.height = Math.max(1, Math.round(h * pixelRatio));
    const g = canvas.getContext('2d');
    g.scale(pixelRatio, pixelRatio);
    const under = parseColor(getComputedStyle(target).backgroundColor);
    g.fillStyle = under && under[3] > 0.5 ? cssColor(under) : getComputedStyle(document.body).backgroundColor;
    g.fillRect(0, 0, w, h);
    // The diagram drawn as an image of its own markup: its styles travel inside it, and an
    // image of it is the same picture whatever the page around it looks like.
    const copy = svg.cloneNode(true);
    copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
    copy.setAttribute('width', String(box.width));
    copy.setAttribute('height', String(box.height));
    copy.style.maxWidth = 'none';
    copy.style.maxHeight = 'none';
    const image = new Image();
    image.onload = function () {
      try {
        g.drawImage(image, box.left - area.left, box.top - area.top, box.width, box.height);
        answer(canvas.toDataURL('image/png'), { w: w, h: h, links: links });
      } catch (e) { answer('', null); }
    };
    image.onerror = function () { answer('', null); };
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(copy));
  };

  // Icon packs architecture diagrams name ("logos:aws-s3", "mdi:web"), bundled with the page:
  // each is read when a diagram first names it, never from the network.
  const ICON_PACKS = ['logos', 'mdi'];
  function loadIconPack(name) {
    return new Promise(function (resolve, reject) {
      const loaded = function () { return window.__ksIconPacks && window.__ksIconPacks[name]; };
      if (loaded()) { resolve(loaded()); return; }
      const script = document.createElement('script');
      script.src = 'icons_' + name + '.js';
      script.onload = function () {
        if (loaded()) resolve(loaded());
        else reject(new Error('The icon pack "' + name + '" is empty.'));
      };
      script.onerror = function () { reject(new Error('The icon pack "' + name + '" could not be read.')); };
      document.head.appendChild(script);
    });
  }

  try {
    mermaid.registerIconPacks(ICON_PACKS.map(function (name) {
      return { name: name, loader: function () { return loadIconPack(name); } };
    }));
    mermaid.initialize(lockedConfig(baseConfig({})));
  } catch (e) { /* reported by the first render */ }

  // A page loaded only to warm the engine up has no channel to a host: nothing to report to.
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.ksHost;
    host.onMermaidReady();
    for (const [name, args] of pending.splice(0)) host[name].apply(host, args);
  });
})();
