/*
 * Language and host pieces the presentation scripts expect and a bare
 * script context lacks. The timers (setTimeout, clearTimeout, setImmediate,
 * clearImmediate, queueMicrotask) come from the host; this file adds the
 * console, whose output goes to the converter's log over the "jslog" channel.
 */
(function (global) {
  'use strict';

  function post(level, args) {
    if (typeof global.sendMessage !== 'function') {
      return;
    }
    var parts = [];
    for (var i = 0; i < args.length; i++) {
      var value = args[i];
      if (typeof value === 'string') {
        parts.push(value);
      } else if (value instanceof Error) {
        parts.push(String(value));
      } else {
        try {
          parts.push(JSON.stringify(value));
        } catch (error) {
          parts.push(String(value));
        }
      }
    }
    global.sendMessage('jslog', JSON.stringify({ level: level, message: parts.join(' '), data: null }));
  }

  if (typeof global.console === 'undefined') {
    var console = {
      log: function () { post('debug', arguments); },
      debug: function () { post('debug', arguments); },
      info: function () { post('info', arguments); },
      warn: function () { post('warn', arguments); },
      error: function () { post('error', arguments); },
      trace: function () { post('verbose', arguments); }
    };
    Object.defineProperty(global, 'console', { value: console, writable: true, configurable: true, enumerable: false });
  }
})(globalThis);
