// The play page's player: asks the service how the file plays, then plays it as it is or
// through hls.js from the service's conversion; audio tracks, subtitles, and plain words for
// every failure. window.xlPlayer is what the swarm script and tests drive.
(function () {
  'use strict';
  var v = document.getElementById('player');
  if (!v) return;
  var overlay = document.getElementById('overlay');
  var statusLine = document.getElementById('status');
  var audioBox = document.getElementById('audio-box');
  var audioSelect = document.getElementById('audio');
  var subtitleBox = document.getElementById('subtitle-box');
  var subtitleSelect = document.getElementById('subtitle');
  var retry = document.getElementById('retry');
  var hls = null;
  var probeSrc = v.getAttribute('data-probe') || '';
  var directSrc = v.getAttribute('data-src') || '';
  var statusTimer = null;
  // What is being started: the address, from where, and whether it stays paused there.
  var loading = null;
  var retries = 0;
  var asked = 0;  // the newest question about the file; older answers are dropped
  // Each subtitle the viewer can choose: {label, language, forced, track (a <track>), burn}.
  var subtitles = [];
  var player = {way: '', info: null, error: '', audio: -1, state: 'starting', source: '',
                subtitle: 'off', chosen: false, switching: false};
  window.xlPlayer = player;

  // A converted variant that answers 404 or 504 (not made yet, or made too slowly) is loaded
  // again from the same place, this many times, before the page gives up on it.
  var LOAD_RETRIES = 4, RETRY_MS = 600;
  var WAY_TEXT = {direct: '直接播放', remux: '转封装播放（视频不变，声音转为 AAC）',
                  transcode: '转码播放（转为 H.264 + AAC）'};

  function say(text) { overlay.className = ''; overlay.textContent = text; }
  function status(text) { statusLine.textContent = text; statusLine.title = text; }
  // The controls stay on one line at any width: the status gives way (cut short, whole in its
  // tooltip) and long track names are cut in their menus.
  (function oneRow() {
    var css = document.createElement('style');
    css.textContent = '#bar{display:flex;flex-wrap:nowrap;align-items:center;gap:8px}' +
        '#status{flex:1 1 auto;min-width:0;overflow:hidden;white-space:nowrap;' +
        'text-overflow:ellipsis}#bar label,#bar button{flex:none;white-space:nowrap}' +
        '#bar select{max-width:14em}';
    document.head.appendChild(css);
  })();
  // The service's own words on why this file is converted, when it gives them.
  function wayText() {
    var why = player.way !== 'direct' && player.info && player.info.why;
    return why || WAY_TEXT[player.way] || '';
  }

  player.fail = function (text, canRetry) {
    player.error = text;
    player.state = 'failed';
    player.switching = false;
    overlay.className = 'error';
    overlay.textContent = text;
    retry.hidden = !canRetry;
  };
  retry.onclick = function () { location.reload(); };

  function getJson(url, done, failed) {
    var r = new XMLHttpRequest();
    r.open('GET', url);
    r.timeout = 120000;
    r.onload = function () {
      var j = null;
      try { j = JSON.parse(r.responseText); } catch (e) {}
      if (r.status === 200 && j) done(j); else failed(r.status);
    };
    r.onerror = r.ontimeout = function () { failed(0); };
    r.send();
  }

  // ---- Languages: "chi", "zho" and "zh" are one language to the viewer.
  var SAME_LANGUAGE = {zho: 'chi', zh: 'chi', cmn: 'chi', en: 'eng', ja: 'jpn', ko: 'kor',
                       fra: 'fre', fr: 'fre', deu: 'ger', de: 'ger', es: 'spa', ru: 'rus'};
  function language(code) {
    var c = String(code || '').toLowerCase().split(/[-_]/)[0];
    return SAME_LANGUAGE[c] || c;
  }
  function heardLanguage() {
    var tracks = (player.info && player.info.audio) || [];
    for (var i = 0; i < tracks.length; i++)
      if (tracks[i].index === player.audio) return language(tracks[i].language);
    return '';
  }

  // ---- Subtitles: text tracks are <track> elements; burned ones are variants of their own.
  function addTrack(url, label, lang) {
    var t = document.createElement('track');
    t.kind = 'subtitles';
    t.src = url;
    t.label = label || lang || '字幕';
    if (lang) t.srclang = lang;
    v.appendChild(t);
    t.track.mode = 'disabled';
    return t;
  }

  function addSubtitles(info) {
    (info.subtitles || []).forEach(function (s, i) {
      var entry = {label: s.label || s.language || '字幕', language: s.language || '',
                   forced: !!s.forced, burn: !!s.burn, from: i, track: null};
      if (!entry.burn && s.url) entry.track = addTrack(s.url, s.label, s.language);
      if (entry.burn || entry.track) subtitles.push(entry);
    });
    function addBeside(list) {
      list.forEach(function (s) {
        var url = '/subtitle.vtt?src=' + encodeURIComponent(s.src) + '&name=' +
                  encodeURIComponent(s.name);
        subtitles.push({label: s.name, language: '', forced: false, burn: false, from: -1,
                        track: addTrack(url, s.name, '')});
      });
      fillSubtitles();
    }
    var beside = [];
    try { beside = JSON.parse(v.getAttribute('data-subs') || '[]'); } catch (e) {}
    addBeside(beside);
    // A torrent whose files were unknown when the page was made: ask now that they are.
    var m = /^\/media\/([0-9A-Fa-f]{40})\/(\d+)$/.exec(probeSrc);
    if (!beside.length && v.getAttribute('data-swarm') && m)
      getJson('/subtitle-files/' + m[1] + '/' + m[2], addBeside, function () {});
  }

  // The burned variant of a subtitle for the audio heard now, from the newest answer.
  function burnedPlaylist(entry) {
    var s = ((player.info && player.info.subtitles) || [])[entry.from];
    return s && s.burn && s.playlist ? s.playlist : '';
  }

  // Until the viewer chooses, a forced track in the heard language shows on its own, else the
  // first full text track does.
  function automaticChoice() {
    var heard = heardLanguage(), first = -1;
    for (var i = 0; i < subtitles.length; i++) {
      var s = subtitles[i];
      if (s.forced && s.track && heard && language(s.language) === heard) return 'off';
      if (first < 0 && s.track && !s.forced) first = i;
    }
    return first < 0 ? 'off' : 's' + first;
  }

  // The subtitle a menu value ('off' or 's<N>') names, or null.
  function entryFor(value) {
    var m = /^s(\d+)$/.exec(value || '');
    return m ? subtitles[parseInt(m[1], 10)] || null : null;
  }
  function chosenEntry() { return entryFor(player.subtitle); }

  // Sets every <track>'s mode for the current choice; 关 still shows a forced track in the
  // language heard, since it carries what the viewer would not understand otherwise.
  function showSubtitles() {
    var chosen = chosenEntry(), heard = heardLanguage();
    subtitles.forEach(function (s) {
      if (!s.track) return;
      var show = chosen ? s === chosen
                        : s.forced && heard !== '' && language(s.language) === heard;
      var mode = show ? 'showing' : 'disabled';
      if (s.track.track.mode !== mode) s.track.track.mode = mode;
    });
  }
  // Each new load (hls.js attaching, a switch) lets the engine pick a track in the browser's
  // own language and show it beside ours: the page's menu decides what shows.
  v.textTracks.addEventListener('change', showSubtitles);

  function fillSubtitles() {
    if (!player.chosen) player.subtitle = automaticChoice();
    if (subtitleSelect) {
      if (subtitleBox) subtitleBox.hidden = !subtitles.length;
      subtitleSelect.innerHTML = '';
      var off = document.createElement('option');
      off.value = 'off';
      off.textContent = '关';
      subtitleSelect.appendChild(off);
      subtitles.forEach(function (s, i) {
        var o = document.createElement('option');
        o.value = 's' + i;
        var lang = s.language && s.language !== s.label ? '（' + s.language + '）' : '';
        o.textContent = s.label + lang + (s.forced ? ' · 强制' : '') + (s.burn ? ' · 画面内' : '');
        subtitleSelect.appendChild(o);
      });
      subtitleSelect.value = player.subtitle;
    }
    showSubtitles();
  }

  // ---- Audio tracks.
  // wanted: the track asked for, shown when the answer marks none as selected.
  function fillAudio(info, wanted) {
    var tracks = info.audio || [];
    var marked = tracks.some(function (a) { return a.selected; });
    if (!marked && wanted >= 0) player.audio = wanted;
    audioBox.hidden = tracks.length < 2;
    audioSelect.innerHTML = '';
    tracks.forEach(function (a) {
      var o = document.createElement('option');
      o.value = a.index;
      o.textContent = (a.title || a.language || ('音轨 ' + (a.index + 1))) +
          (a.language && a.title ? '（' + a.language + '）' : '') + ' · ' + a.codec;
      if (marked ? a.selected : a.index === player.audio) {
        o.selected = true;
        player.audio = a.index;
      }
      audioSelect.appendChild(o);
    });
  }

  function watchConversion() {
    if (statusTimer) return;
    statusTimer = setInterval(function () {
      getJson('/conversions.json', function (s) {
        var mine = (s.conversions || []).filter(function (c) {
          return c.file === probeSrc.substr(0, 200);
        });
        if (!mine.length || player.way === 'direct') return;
        // Once the conversion is done (played from the cache) there is no speed to show.
        var c = mine[0], running = c.converting !== false && c.speed > 0;
        status(wayText() + (c.paused ? '，已领先于播放' :
               running ? '，转换速度 ' + c.speed.toFixed(2) + ' 倍速' : ''));
      }, function () {});
    }, 2000);
  }

  // ---- Playing an address from a position, the one hls.js instance kept across switches.
  function resume() {
    if (loading && loading.paused) return;
    var p = v.play();
    if (p && p.catch) p.catch(function () {});
  }

  function onHlsError(event, data) {
    if (!data.fatal) return;
    var code = data.response && data.response.code;
    if ((code === 404 || code === 504) && loading && retries < LOAD_RETRIES) {
      retries++;
      var again = {url: loading.url, at: player.position(), paused: loading.paused};
      setTimeout(function () {
        if (loading && loading.url === again.url) loadHls(again);
      }, RETRY_MS);
      return;
    }
    if (code === 503) player.fail('云端正忙：同时转换的视频已达上限，请稍后再试。', true);
    else if (code === 500) player.fail('这个文件无法转换播放（文件可能已损坏）。', true);
    else if (data.type === window.Hls.ErrorTypes.MEDIA_ERROR) hls.recoverMediaError();
    else player.fail('播放中断：与云端的连接出错，请重试。', true);
  }

  function makeHls() {
    var h = new window.Hls({
      autoStartLoad: false, maxBufferLength: 30, backBufferLength: 30,
      // A segment the service has not made yet is asked again soon: the default waits grow
      // to 8 s each, which the viewer sees as a stall.
      fragLoadPolicy: {default: {
        maxTimeToFirstByteMs: 10000, maxLoadTimeMs: 120000,
        timeoutRetry: {maxNumRetry: 4, retryDelayMs: 0, maxRetryDelayMs: 0},
        errorRetry: {maxNumRetry: 4, retryDelayMs: 500, maxRetryDelayMs: 2000}}}
    });
    h.on(window.Hls.Events.MANIFEST_PARSED, function () {
      h.startLoad(loading && loading.at > 0 ? loading.at : -1);
    });
    h.on(window.Hls.Events.FRAG_BUFFERED, function () { retries = 0; });
    h.on(window.Hls.Events.ERROR, onHlsError);
    h.attachMedia(v);
    return h;
  }

  function loadHls(what) {
    if (!window.Hls || !window.Hls.isSupported()) {
      player.fail('缺少转换播放组件（hls.js），无法播放这种格式。', false);
      return;
    }
    loading = what;
    player.switching = true;
    v.autoplay = !what.paused;
    if (!hls) hls = makeHls();
    hls.loadSource(what.url);
    resume();
    watchConversion();
  }

  function loadDirect(what) {
    loading = what;
    player.switching = true;
    v.autoplay = !what.paused;
    if (hls) { hls.destroy(); hls = null; }
    v.src = what.url;
    if (what.at > 0) {
      v.currentTime = what.at;
      v.addEventListener('loadedmetadata', function () {
        if (loading === what && Math.abs(v.currentTime - what.at) > 1) v.currentTime = what.at;
      }, {once: true});
    }
    resume();
  }

  // The address the current audio and subtitle choice play from.
  function wantedSource() {
    var chosen = chosenEntry();
    var burned = chosen && chosen.burn ? burnedPlaylist(chosen) : '';
    if (burned) return {url: burned, direct: false};
    if (player.info.way === 'direct') return {url: directSrc, direct: true};
    return {url: player.info.playlist, direct: false};
  }

  // Plays what the choice asks for from at, keeping the paused state; false when that plays
  // already and again is not set.
  function follow(at, paused, again) {
    var want = wantedSource();
    if (want.url === player.source && !again) return false;
    player.source = want.url;
    // A burned subtitle is drawn into a picture made anew.
    var plain = want.url === player.info.playlist;
    player.way = want.direct ? 'direct' : (plain ? player.info.way : 'transcode');
    status(wayText());
    retries = 0;
    (want.direct ? loadDirect : loadHls)({url: want.url, at: at, paused: paused});
    return true;
  }

  // Where the viewer is, and whether paused there: during a switch, as the switch started.
  player.position = function () {
    return player.switching && loading ? loading.at : (v.currentTime || 0);
  };
  function pausedNow() { return player.switching && loading ? loading.paused : v.paused; }

  function play(info, at, paused, first, wanted) {
    player.info = info;
    if (info.state !== 'ok') {
      player.way = info.way;
      player.fail(info.message || '这个文件无法播放。', true);
      return;
    }
    var again = player.state === 'failed';
    player.state = 'playing';
    fillAudio(info, wanted);
    if (first) addSubtitles(info);
    fillSubtitles();
    if (!follow(at, paused, again)) settled();
    else if (first) say(player.way === 'direct' ? '' : '正在转换……（' + wayText() + '）');
  }

  function ask(audio, done) {
    var mine = ++asked;
    getJson('/media-info.json?src=' + encodeURIComponent(probeSrc) +
            (audio >= 0 ? '&audio=' + audio : ''), function (info) {
      if (mine !== asked) return;
      if (info.state !== 'ok' && directSrc !== probeSrc && /^https?:/i.test(directSrc)) {
        // The service could not read it; the engine may still reach it.
        info = {state: 'ok', way: 'direct', audio: [], subtitles: []};
      }
      done(info);
    }, function (code) {
      if (mine !== asked) return;
      if (/^https?:/i.test(directSrc)) done({state: 'ok', way: 'direct', audio: [], subtitles: []});
      else player.fail(code === 0 ? '无法连接云点播服务，请检查它是否在运行后重试。'
                                  : '云端无法分析这个文件（' + code + '）。', true);
    });
  }

  player.start = function (src) {
    if (src) {
      directSrc = src;
      probeSrc = src;
      v.setAttribute('data-src', src);
    }
    say('正在分析文件……');
    ask(-1, function (info) { play(info, 0, false, !player.info, -1); });
  };

  // Another audio track: the same place, the same paused or playing state, one hls.js.
  player.selectAudio = function (index) {
    var at = player.position(), paused = pausedNow();
    player.switching = true;
    loading = {url: player.source, at: at, paused: paused};
    say('正在切换音轨……');
    ask(index, function (info) { play(info, at, paused, false, index); });
  };

  // 'off' or 's<N>', N counting the menu's subtitles.
  player.selectSubtitle = function (value) {
    player.chosen = true;
    player.subtitle = entryFor(value) ? value : 'off';
    if (subtitleSelect) subtitleSelect.value = player.subtitle;
    showSubtitles();
    if (player.info && player.info.state === 'ok' && player.state !== 'failed' &&
        follow(player.position(), pausedNow(), false))
      say('正在切换字幕……');
  };

  audioSelect.onchange = function () { player.selectAudio(parseInt(audioSelect.value, 10)); };
  if (subtitleSelect)
    subtitleSelect.onchange = function () { player.selectSubtitle(subtitleSelect.value); };

  function settled() {
    player.switching = false;
    if (player.state !== 'failed') say('');
  }
  v.addEventListener('playing', function () { if (player.state !== 'failed') settled(); });
  // A switch made while paused is done once the picture stands where the viewer was.
  function settledPaused() {
    if (player.switching && loading && loading.paused && v.readyState >= 2 &&
        Math.abs(v.currentTime - loading.at) < 1)
      settled();
  }
  v.addEventListener('canplay', settledPaused);
  v.addEventListener('seeked', settledPaused);
  v.addEventListener('waiting', function () {
    // A switch keeps saying what it waits for.
    if (player.state === 'failed' || (player.switching && overlay.textContent)) return;
    say(player.way === 'direct' ? '正在缓冲……' : '正在转换……');
  });
  v.addEventListener('error', function () {
    if (player.way === 'direct' && v.error && !hls) {
      var code = v.error.code;
      player.fail(code === 4 ? '浏览器无法播放这个文件的格式。'
                             : '读取视频出错（服务器没有回答或文件不存在），请重试。', true);
    }
  });
  v.addEventListener('dblclick', function () {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (v.requestFullscreen) v.requestFullscreen();
  });

  if (!v.getAttribute('data-swarm')) player.start('');
})();
