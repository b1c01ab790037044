// The demo's local pages: a file entry's page made on the device from the offline records, shown
// in the web view itself (a local command) or over it (a page command). Every text shared with
// the native side comes from /texts.js.
(function () {
  'use strict';
  const T = window.ExhibraTexts || {};
  // The demo service's records: hall 1 is group (1, 0); its map is file entry (3, 0).
  const HALL = { group: 1, subGroup: 0 };
  const HALL_MAP = { file: 3, part: 0 };
  const NO_ENTRY = { file: 99, part: 0 };

  function query(pairs) {
    return pairs.map(([key, value]) =>
      encodeURIComponent(key) + '=' + encodeURIComponent(String(value))).join('&');
  }

  function pageCommand(name, pairs) {
    return window.exhibraDemo.pageCommand(name, pairs);
  }

  function localCommand(name, pairs) {
    return T.LocalCommandMarker + name + (pairs ? '?' + query(pairs) : '');
  }

  function entryKeys(entry) {
    return [[T.FileKeyParam, entry.file], [T.FileSubKeyParam, entry.part]];
  }

  const actions = [
    // The records come with a session value; the files of a group then sync into the store.
    ['Fetch the records', 'fetch-records',
      pageCommand(T.SetSessionIdCommand, [[T.SessionValueParam, 'demo-visitor']])],
    ['Keep hall 1 on this device', 'sync-hall',
      pageCommand(T.SyncFileGroupCommand,
        [[T.GroupKeyParam, HALL.group], [T.GroupSubKeyParam, HALL.subGroup]])],
    ['Hall map over this page', 'local-over',
      pageCommand(T.ShowLocalPageCommand, entryKeys(HALL_MAP))],
    ['Hall map in this page', 'local-here', localCommand(T.LocalPageCommand, entryKeys(HALL_MAP))],
    ['A missing entry over this page', 'local-missing',
      pageCommand(T.ShowLocalPageCommand, entryKeys(NO_ENTRY))],
  ];

  addEventListener('DOMContentLoaded', () => {
    window.exhibraDemo.addLinks('local-pages', actions);
  });
})();
