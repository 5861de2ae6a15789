// Another player: the stream's address (the playlist of a converted file, else the media
// itself on the service) with a copy button, and a button that asks the desktop program to
// open it in mpv, VLC or the desktop's player. The page only names the address through a link
// of the program's own scheme; the program decides whether and how to open it and says so in
// the answer it loads, which posts its words back here.
(function () {
  'use strict';
  var v = document.getElementById('player');
  var box = document.getElementById('stream-box');
  if (!v || !box) return;
  var field = document.getElementById('stream-url');
  var copy = document.getElementById('copy-url');
  var open = document.getElementById('open-external');
  var note = document.getElementById('external-note');
  var SCHEME = 'xlplayer:open?url=', NO_ANSWER_MS = 4000;
  var ext = {address: '', note: ''};
  window.xlExternal = ext;
  var frame = null, waiting = null;

  function absolute(u) { return new URL(u, location.href).href; }
  function address() {
    var p = window.xlPlayer || {};
    // The variant playing now: with a burned subtitle, that one's playlist.
    var playlist = p.source || (p.info && p.info.playlist);
    if (p.way && p.way !== 'direct' && playlist) return absolute(playlist);
    var src = v.getAttribute('data-src') || '', probe = v.getAttribute('data-probe') || '';
    // A link elsewhere plays in another player through the service, like the page's converter.
    return absolute(/^https?:/i.test(src) && probe ? probe : src);
  }
  function refresh() {
    ext.address = address();
    field.value = ext.address;
    box.hidden = !ext.address || ext.address === location.href;
  }
  function say(text) { ext.note = text; note.textContent = text; }

  v.addEventListener('loadedmetadata', refresh);
  refresh();

  copy.onclick = function () {
    refresh();
    field.focus();
    field.select();
    var done = false;
    try { done = document.execCommand('copy'); } catch (e) {}
    copy.textContent = done ? '已复制' : '请按 Ctrl+C 复制';
    setTimeout(function () { copy.textContent = '复制地址'; }, 3000);
  };

  window.addEventListener('message', function (e) {
    if (!frame || e.source !== frame.contentWindow || !e.data || typeof e.data.xlExternal !== 'string')
      return;
    clearTimeout(waiting);
    say(e.data.xlExternal);
  });
  open.onclick = function () {
    refresh();
    if (frame) frame.remove();
    frame = document.createElement('iframe');
    frame.hidden = true;
    frame.src = SCHEME + encodeURIComponent(ext.address);
    document.body.appendChild(frame);
    say('正在打开外部播放器……');
    clearTimeout(waiting);
    waiting = setTimeout(function () {
      say('只有在星澜云点播程序中才能用外部播放器打开；也可以复制地址后在播放器中打开。');
    }, NO_ANSWER_MS);
  };
})();
