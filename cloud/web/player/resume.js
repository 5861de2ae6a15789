// Where the viewer stopped: kept about every five seconds and when the video pauses or the page
// goes, in the account's records when the browser is logged in to the service, else in the
// page's own storage. On the next visit the page goes on from there, offering for a few seconds
// to start over instead; a file watched to its last 5% starts from the beginning.
// window.xlResume says what happened, for tests.
(function () {
  'use strict';
  var v = document.getElementById('player');
  var offer = document.getElementById('resume-offer');
  if (!v || !offer) return;
  var SAVE_EVERY_MS = 5000, OFFER_MS = 6000, LOCAL_NAME = 'xl.resume', LOCAL_KEPT = 200;
  var account = null;  // null until the service said whether a session is there
  var resume = {state: 'waiting', from: -1, saved: 0, account: false};
  window.xlResume = resume;

  // A file of a torrent by its hash and index, anything else by its link.
  function key() {
    var m = /^\/media\/([0-9A-Fa-f]{40})\/(\d+)$/.exec(v.getAttribute('data-src') || '');
    return m ? 'bt:' + m[1].toUpperCase() + '/' + m[2] : (v.getAttribute('data-key') || '');
  }

  function readLocalAll() {
    try { return JSON.parse(localStorage.getItem(LOCAL_NAME) || '{}') || {}; } catch (e) { return {}; }
  }
  function writeLocal(k, point) {
    var all = readLocalAll();
    all[k] = point;
    // The newest files only: the storage never grows without end.
    var keys = Object.keys(all).sort(function (a, b) { return (all[b].at || 0) - (all[a].at || 0); });
    keys.slice(LOCAL_KEPT).forEach(function (old) { delete all[old]; });
    try { localStorage.setItem(LOCAL_NAME, JSON.stringify(all)); } catch (e) {}
  }

  function load(done) {
    var r = new XMLHttpRequest();
    r.open('GET', '/resume.json?key=' + encodeURIComponent(key()));
    r.onload = function () {
      var j = null;
      try { j = JSON.parse(r.responseText); } catch (e) {}
      account = !!(r.status === 200 && j && j.account);
      if (account) done(typeof j.position === 'number' ? j : null);
      else done(readLocalAll()[key()] || null);
    };
    r.onerror = function () { account = false; done(readLocalAll()[key()] || null); };
    r.send();
  }

  function save(leaving) {
    var k = key();
    if (account === null || !k || !isFinite(v.duration) || v.duration <= 0) return;
    var point = {position: Math.min(v.currentTime, v.duration), duration: v.duration, at: Date.now()};
    if (account) {
      var url = '/resume?key=' + encodeURIComponent(k) + '&t=' + point.position.toFixed(2) +
          '&d=' + point.duration.toFixed(2);
      if (leaving && navigator.sendBeacon) navigator.sendBeacon(url, '');
      else { var r = new XMLHttpRequest(); r.open('POST', url); r.send(); }
    } else {
      writeLocal(k, point);
    }
    resume.saved++;
  }

  function clock(seconds) {
    var s = Math.floor(seconds), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return (h ? h + ':' + two(m) : two(m)) + ':' + two(s % 60);
  }

  function offerFrom(position) {
    resume.state = 'offered';
    resume.from = position;
    v.currentTime = position;
    offer.querySelector('.from').textContent = clock(position);
    offer.hidden = false;
    var timer = setTimeout(function () { offer.hidden = true; }, OFFER_MS);
    offer.querySelector('button').onclick = function () {
      clearTimeout(timer);
      offer.hidden = true;
      resume.state = 'declined';
      v.currentTime = 0;
    };
  }

  function apply(point) {
    resume.account = account;
    if (!point || !(point.position > 1)) { resume.state = 'none'; return; }
    // Watched to its end, or nearly: the next visit starts over.
    if (point.position >= 0.95 * point.duration) { resume.state = 'restart'; return; }
    offerFrom(point.position);
  }

  var started = false;
  v.addEventListener('loadedmetadata', function () {
    if (started || !key()) return;
    started = true;
    load(apply);
  });
  setInterval(function () { if (!v.paused && !v.ended) save(false); }, SAVE_EVERY_MS);
  v.addEventListener('pause', function () { save(false); });
  v.addEventListener('ended', function () { save(false); });
  window.addEventListener('pagehide', function () { save(true); });
  resume.save = save;
})();
