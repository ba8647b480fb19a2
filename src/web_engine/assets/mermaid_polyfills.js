// Browser functions the diagram library calls that this engine's Chromium does not have yet.
// Loaded before the library; each is defined only where it is missing.
(function () {
  'use strict';

  // Checked before every link of a diagram ("click … href", "link …").
  if (typeof URL.canParse !== 'function') {
    URL.canParse = function (url, base) {
      try {
        new URL(url, base);
        return true;
      } catch (e) {
        return false;
      }
    };
  }
  if (typeof URL.parse !== 'function') {
    URL.parse = function (url, base) {
      try {
        return new URL(url, base);
      } catch (e) {
        return null;
      }
    };
  }

  function define(proto, name, fn) {
    if (typeof proto[name] !== 'function')
      Object.defineProperty(proto, name, { value: fn, writable: true, configurable: true });
  }
  define(Array.prototype, 'toSorted', function (compare) { return this.slice().sort(compare); });
  define(Array.prototype, 'toReversed', function () { return this.slice().reverse(); });
  define(Array.prototype, 'findLast', function (test, self) {
    for (let i = this.length - 1; i >= 0; --i)
      if (test.call(self, this[i], i, this)) return this[i];
    return undefined;
  });
  define(Array.prototype, 'findLastIndex', function (test, self) {
    for (let i = this.length - 1; i >= 0; --i)
      if (test.call(self, this[i], i, this)) return i;
    return -1;
  });
  if (typeof Object.groupBy !== 'function') {
    Object.groupBy = function (items, key) {
      const out = Object.create(null);
      let i = 0;
      for (const item of items) {
        const k = key(item, i++);
        (out[k] = out[k] || []).push(item);
      }
      return out;
    };
  }
  if (typeof Promise.withResolvers !== 'function') {
    Promise.withResolvers = function () {
      let resolve, reject;
      const promise = new Promise(function (a, b) { resolve = a; reject = b; });
      return { promise: promise, resolve: resolve, reject: reject };
    };
  }
})();
