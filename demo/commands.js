// One button for every page command, with inputs for its parameters; the links the navigation
// policy treats specially. Names, keys and markers all come from /texts.js.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};

  // Command text name, then its parameters: [key text name, demo value].
  const COMMANDS = [
    ['ScanPdf417Command'], ['ScanQrCodeCommand'], ['ScanCode39Command'], ['ScanCode39AltCommand'],
    ['SavePhotoCommand'], ['UploadPhotoCommand', ['PhotoIdParam', '7']],
    ['ShowLocalPageCommand', ['FileKeyParam', '1'], ['FileSubKeyParam', '1']],
    ['ClearCookiesCommand'], ['AuthStepCommand'], ['RequestNewSessionCommand'],
    ['ResetSessionCommand'], ['SyncFileGroupCommand', ['GroupKeyParam', '1'], ['GroupSubKeyParam', '1']],
    ['OpenAppCommand', ['AppSchemeParam', 'exhibra-guide'], ['AppPathParam', 'tour/1']],
    ['SetSessionIdCommand', ['SessionValueParam', 'demo-visitor']],
  ];

  function addCommand(box, nameText, params) {
    const row = document.createElement('div');
    row.className = 'command';
    const inputs = params.map(([keyText, value]) => {
      const input = document.createElement('input');
      input.name = T[keyText];
      input.value = value;
      input.title = T[keyText];
      input.placeholder = T[keyText];
      return input;
    });
    const button = document.createElement('button');
    button.textContent = T[nameText];
    button.dataset.command = T[nameText];
    button.addEventListener('click', () => {
      window.exhibraDemo.report('command', T[nameText]);
      location.href = window.exhibraDemo.pageCommand(
          T[nameText], inputs.map((input) => [input.name, input.value]));
    });
    row.append(button, ...inputs);
    box.append(row);
  }

  function showRaw() {
    const route = window.exhibraDemo.parseRoute(location.hash);
    document.getElementById('route-raw').textContent = route ? route.raw || '(no value)' : '(none)';
  }

  addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('commands');
    for (const [name, ...params] of COMMANDS) addCommand(box, name, params);
    document.getElementById('pass-link').href = T.PassThroughScheme + ':blank';
    document.getElementById('external-link').href =
        'https://example.org/?' + (T.ExternalLinkMarkers || [])[0];
    document.getElementById('continue-link').href = location.origin + T.ContinueMirroringMarker;
    showRaw();
  });
  addEventListener('hashchange', showRaw);
})();
