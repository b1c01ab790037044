// The demo web application's side of the native bridge. Every text it shares with the native
// side comes from /texts.js, which the demo service generates from the native headers.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};
  const state = { online: null, events: [] };

  // Tells the demo service what happened, so the demo and its tests can follow the page.
  function report(name, value) {
    state.events.push(value === undefined ? name : name + '=' + value);
    const query = 'name=' + encodeURIComponent(name) +
        (value === undefined ? '' : '&value=' + encodeURIComponent(String(value)));
    fetch('/demo/event?' + query, { cache: 'no-store' }).catch(() => {});
    render();
  }

  function text(id, value) {
    const element = document.getElementById(id);
    if (element) element.textContent = value;
  }

  // The flag the native side appends to every page it loads.
  function deviceAuthFlag() {
    const href = location.href;
    for (const join of [T.FlagJoinWithQuery, T.FlagJoinNewQuery]) {
      if (!join) continue;
      const at = href.indexOf(join);
      if (at >= 0) {
        const rest = href.substring(at + join.length);
        if (rest.startsWith(T.TrueText)) return true;
        if (rest.startsWith(T.FalseText)) return false;
      }
    }
    return null;
  }

  // The routes the native side answers with: which one the fragment holds, and its value. Every
  // value comes percent-encoded in full (a '%' or '/' of the value included), so one decoding
  // gives it back; the deep link's three values are split at its join first.
  const ROUTES = [
    'Pdf417Route', 'QrCodeRoute', 'Code39Route', 'Code39AltRoute', 'AppFallbackRoute',
    'UploadDoneRoute', 'MirroringRoute', 'SpareRoute', 'SpareRoute2', 'DeepLinkRoute',
  ];
  // One percent-decoding, never a second; bytes that are no UTF-8 show as replacement marks.
  function decodeValue(raw) {
    const bytes = [];
    for (let i = 0; i < raw.length; i++) {
      const hex = raw.substring(i + 1, i + 3);
      if (raw[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(hex)) {
        bytes.push(parseInt(hex, 16));
        i += 2;
      } else {
        for (const b of new TextEncoder().encode(raw[i])) bytes.push(b);
      }
    }
    return new TextDecoder('utf-8').decode(new Uint8Array(bytes));
  }
  function parseRoute(hash) {
    for (const name of ROUTES) {
      const route = T[name];
      if (route && hash.startsWith(route)) {
        const raw = hash.substring(route.length);
        const values = name === 'DeepLinkRoute' ? raw.split(T.DeepLinkJoin).map(decodeValue)
                                                : [decodeValue(raw)];
        return { name, raw, values, value: values.join(' | ') };
      }
    }
    return null;
  }
  function routeText() {
    const route = parseRoute(location.hash);
    if (!route) return location.hash || '(none)';
    return route.raw ? route.name + ': ' + route.value : route.name;
  }

  function render() {
    const flag = deviceAuthFlag();
    text('device-auth', flag === null ? 'not given' : (flag ? 'available' : 'not available'));
    text('online', state.online === null ? 'unknown' : (state.online ? 'online' : 'offline'));
    text('route', routeText());
    // The native side sends the page here when it starts mirroring it to the display.
    const mirroring = document.getElementById('mirroring');
    if (mirroring) mirroring.hidden = !T.MirroringRoute || location.hash !== T.MirroringRoute;
    const keep = document.getElementById('keep-mirroring');
    if (keep && T.ContinueMirroringMarker) keep.href = T.ContinueMirroringMarker;
    const log = document.getElementById('events');
    if (log) log.textContent = state.events.slice(-8).join('\n');
  }

  // Called by the native side's connectivity scripts.
  window.exhibraOnline = function () {
    state.online = true;
    report('online');
  };
  window.exhibraOffline = function () {
    state.online = false;
    report('offline');
  };

  // Called by the native side's authentication-step scripts.
  window.exhibraAuthRepeat = () => report('auth', 'repeat');
  window.exhibraAuthDefault = () => report('auth', 'default');
  window.exhibraAuthFirstMode = () => report('auth', 'first-mode');
  window.exhibraAuthWithValue = (value) => report('auth', 'value ' + value);
  window.exhibraSpare = () => report('spare-script');
  // The page check of the session modes: a page that wants a fresh session says so.
  window.exhibraPageCheck = () =>
      (new URLSearchParams(location.search).has('reset') ? T.PageCheckResetMarker : 'ok');

  // A page command's URL on this page's origin: the command's name, then further pairs.
  function pageCommand(name, pairs) {
    const query = [[T.CommandParam, name]].concat(pairs || []).map(([key, value]) =>
      encodeURIComponent(key) + '=' + encodeURIComponent(String(value))).join('&');
    return location.origin + T.CommandMarker + '?' + query;
  }

  // Adds a button-styled link for each [label, id, url] to the element with id `placeId`.
  function addLinks(placeId, links) {
    const place = document.getElementById(placeId);
    if (!place) return;
    for (const [label, id, url] of links) {
      const link = document.createElement('a');
      link.className = 'button';
      link.id = id;
      link.href = url;
      link.textContent = label;
      place.appendChild(link);
    }
  }

  // The page's own script panels, answered natively.
  window.exhibraDemo = {
    state,
    report,
    parseRoute,
    decodeValue,
    pageCommand,
    addLinks,
    showAlert(message) {
      setTimeout(() => {
        alert(message || 'Welcome to the exhibition.');
        report('alert-closed');
      }, 0);
    },
    askConfirm(message) {
      setTimeout(() => report('confirm', confirm(message || 'Continue the tour?')), 0);
    },
  };

  addEventListener('hashchange', () => {
    report('route', location.hash);
  });
  // A route the page was loaded with counts as received too.
  addEventListener('load', () => {
    if (location.hash) report('route', location.hash);
  });
  addEventListener('DOMContentLoaded', () => {
    for (const button of document.querySelectorAll('[data-panel]')) {
      button.addEventListener('click', () => {
        if (button.dataset.panel === 'alert') window.exhibraDemo.showAlert();
        else window.exhibraDemo.askConfirm();
      });
    }
    render();
  });
  addEventListener('load', () => {
    report('loaded', location.pathname);
    if (location.hash) report('route', location.hash);
  });
})();
