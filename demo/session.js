// The demo's side of the session cycle: the function the session script calls, the session
// value reported back, the authentication step's functions, and the reset and new-visit
// buttons. Every text shared with the native side comes from /texts.js.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};
  // The cookie the visit keeps; a reset removes it.
  const VISIT_COOKIE = 'exhibra-visit';

  function report(name, value) {
    if (window.exhibraDemo) window.exhibraDemo.report(name, value);
  }

  function pageCommand(name, pairs) {
    return window.exhibraDemo.pageCommand(name, pairs);
  }

  function visitCookie() {
    const found = document.cookie.split('; ').find((c) => c.startsWith(VISIT_COOKIE + '='));
    return found ? decodeURIComponent(found.substring(VISIT_COOKIE.length + 1)) : null;
  }

  function show(id, value) {
    const element = document.getElementById(id);
    if (element) element.textContent = value;
  }

  // Called by the session script with the service's three values.
  window.exhibraStartSession = function (first, second, third) {
    const value = [first, second, third, Date.now().toString(36)].join('.');
    document.cookie = VISIT_COOKIE + '=' + encodeURIComponent(value) + '; path=/';
    show('session', value);
    report('session-started', value);
    // The native side learns the session value by the page command.
    setTimeout(() => { location.href = pageCommand(T.SetSessionIdCommand,
      [[T.SessionValueParam, value]]); }, 0);
  };

  // The authentication step's scripts call these.
  window.exhibraAuthDefault = () => report('auth', 'default');
  window.exhibraAuthFirstMode = () => report('auth', 'first-mode');
  window.exhibraAuthWithValue = (value) => report('auth', 'value:' + value);
  window.exhibraAuthRepeat = () => report('auth', 'repeat');

  const actions = [
    ['Authenticate', 'auth-step', T.AuthStepCommand],
    ['New visit', 'new-session', T.RequestNewSessionCommand],
    ['End this visit', 'reset-session', T.ResetSessionCommand],
  ];

  addEventListener('DOMContentLoaded', () => {
    show('session', visitCookie() || '(none)');
    report('visit-cookie', visitCookie() || '');
    window.exhibraDemo.addLinks('session-actions',
      actions.map(([label, id, command]) => [label, id, pageCommand(command)]));
  });
})();
