// The diagram host page's own script: renders one diagram at a time into #d, answers the
// application through the "ksHost" channel object and pans and zooms the rendered SVG.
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

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function merge(into, from) {
    for (const key of Object.keys(from)) {
      if (isObject(from[key]) && isObject(into[key])) merge(into[key], from[key]);
      else into[key] = from[key];
    }
    return into;
  }

  function baseConfig(themeVars) {
    return {
      startOnLoad: false,
      theme: 'base',
      themeVariables: isObject(themeVars) ? themeVars : {},
      fontFamily: 'Inter, sans-serif',
      flowchart: { useMaxWidth: true },
      sequence: { useMaxWidth: true },
    };
  }

  function lockedConfig(config) {
    config.securityLevel = 'strict';
    config.startOnLoad = false;
    config.suppressErrorRendering = true;
    return config;
  }

  let scale = 1, panX = 0, panY = 0;
  function svgElement() { return document.querySelector('#d > svg'); }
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

  let drag = null;
  document.addEventListener('pointerdown', function (e) {
    if (e.button !== 0 || !svgElement()) return;
    drag = { x: e.clientX - panX, y: e.clientY - panY };
    document.body.classList.add('panning');
  });
  document.addEventListener('pointermove', function (e) {
    if (!drag) return;
    panX = e.clientX - drag.x;
    panY = e.clientY - drag.y;
    applyTransform();
  });
  function endDrag() { drag = null; document.body.classList.remove('panning'); }
  document.addEventListener('pointerup', endDrag);
  document.addEventListener('pointercancel', endDrag);

  let serial = 0;
  window.__ksRender = async function (source, themeVars, background, cssVars, config) {
    const mine = ++serial;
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
    const target = document.getElementById('d');
    try {
      mermaid.initialize(lockedConfig(conf));
      const result = await mermaid.render('ks-diagram-' + mine, String(source));
      if (mine !== serial) return;
      target.innerHTML = result.svg;
      scale = 1; panX = 0; panY = 0;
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
    // Mermaid leaves a measuring element behind when a render fails.
    const stray = document.getElementById('dks-diagram-' + mine);
    if (stray) stray.remove();
  };

  try {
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
