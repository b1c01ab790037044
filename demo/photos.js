// The demo's photo buttons: one photo for the album, one sent to the service under a number;
// after a sent photo the native side puts the page on the upload-done route, and the page then
// shows what the service stored. Every text shared with the native side comes from /texts.js.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};
  // The demo service's copy of the last photo it stored.
  const LATEST_UPLOAD = '/demo/uploads/latest';

  // Each sent photo gets the next number, kept across the page loads of one visit.
  function nextPhotoId() {
    const next = Number(sessionStorage.getItem('exhibra-photo-id') || '0') + 1;
    sessionStorage.setItem('exhibra-photo-id', String(next));
    return next;
  }

  function showUpload() {
    if (!T.UploadDoneRoute || !location.hash.startsWith(T.UploadDoneRoute)) return;
    const status = document.getElementById('photo-status');
    if (status) status.textContent = 'Photo sent.';
    // Made only now: the page holds no image until a photo was sent.
    const place = document.getElementById('last-upload-place');
    if (place) {
      let image = document.getElementById('last-upload');
      if (!image) {
        image = document.createElement('img');
        image.id = 'last-upload';
        image.alt = 'The photo the service stored';
        place.appendChild(image);
      }
      image.src = LATEST_UPLOAD + '?at=' + Date.now();
    }
    window.exhibraDemo.report('photo-sent');
  }

  addEventListener('hashchange', showUpload);
  addEventListener('DOMContentLoaded', () => {
    window.exhibraDemo.addLinks('photo-buttons', [
      ['Take a photo for the album', 'save-photo',
        window.exhibraDemo.pageCommand(T.SavePhotoCommand)],
      ['Take a photo and send it', 'upload-photo', '#'],
    ]);
    // The number is chosen when the button is pressed, not when the page is built.
    const send = document.getElementById('upload-photo');
    if (send) {
      send.addEventListener('click', (event) => {
        event.preventDefault();
        location.href = window.exhibraDemo.pageCommand(T.UploadPhotoCommand,
          [[T.PhotoIdParam, nextPhotoId()]]);
      });
    }
    showUpload();
  });
})();
