// The demo's scan buttons: each runs a scan command; the code read comes back as a route, which
// the page shows. Every text shared with the native side comes from /texts.js.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};

  const scans = [
    ['Scan a QR Code', 'scan-qr', T.ScanQrCodeCommand],
    ['Scan a PDF417 code', 'scan-pdf417', T.ScanPdf417Command],
    ['Scan a Code 39 bar code', 'scan-code39', T.ScanCode39Command],
    ['Scan a Code 39 bar code (second field)', 'scan-code39alt', T.ScanCode39AltCommand],
  ];
  const routes = [T.QrCodeRoute, T.Pdf417Route, T.Code39Route, T.Code39AltRoute];

  function showLastScan() {
    const place = document.getElementById('last-scan');
    if (!place) return;
    const hash = location.hash;
    const route = routes.find((r) => r && hash.startsWith(r));
    if (!route) return;
    place.textContent = window.exhibraDemo.decodeValue(hash.substring(route.length));
  }

  addEventListener('hashchange', showLastScan);
  addEventListener('DOMContentLoaded', () => {
    window.exhibraDemo.addLinks('scan-buttons', scans.map(([label, id, command]) =>
      [label, id, window.exhibraDemo.pageCommand(command)]));
    showLastScan();
  });
})();
