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
  var retry = document.getElementById('retry');
  var hls = null;
  var probeSrc = v.getAttribute('data-probe') || '';
  var directSrc = v.getAttribute('data-src') || '';
  var statusTimer = null;
  var player = {way: '', info: null, error: '', audio: -1, state: 'starting'};
  window.xlPlayer = player;

  var WAY_TEXT = {direct: '直接播放', remux: '转封装播放（视频不变，声音转为 AAC）',
                  transcode: '转码播放（转为 H.264 + AAC）'};

  function say(text) { overlay.className = ''; overlay.textContent = text; }
  function status(text) { statusLine.textContent = text; }

  player.fail = function (text, canRetry) {
    player.error = text;
    player.state = 'failed';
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

  function addTrack(url, label, lang, first) {
    var t = document.createElement('track');
    t.kind = 'subtitles';
    t.src = url;
    t.label = label || lang || '字幕';
    if (lang) t.srclang = lang;
    if (first) t.default = true;
    v.appendChild(t);
  }

  function addSubtitles(info) {
    var first = true;
    (info.subtitles || []).forEach(function (s) {
      addTrack(s.url, s.label, s.language, first);
      first = false;
    });
    function addBeside(list) {
      list.forEach(function (s) {
        addTrack('/subtitle.vtt?src=' + encodeURIComponent(s.src) + '&name=' +
                 encodeURIComponent(s.name), s.name, '', first);
        first = false;
      });
    }
    var beside = [];
    try { beside = JSON.parse(v.getAttribute('data-subs') || '[]'); } catch (e) {}
    addBeside(beside);
    // A torrent whose files were unknown when the page was made: ask now that they are.
    var m = /^\/media\/([0-9A-Fa-f]{40})\/(\d+)$/.exec(probeSrc);
    if (!beside.length && v.getAttribute('data-swarm') && m)
      getJson('/subtitle-files/' + m[1] + '/' + m[2], addBeside, function () {});
  }

  function fillAudio(info) {
    var tracks = info.audio || [];
    audioBox.hidden = tracks.length < 2;
    audioSelect.innerHTML = '';
    tracks.forEach(function (a) {
      var o = document.createElement('option');
      o.value = a.index;
      o.textContent = (a.title || a.language || ('音轨 ' + (a.index + 1))) +
          (a.language && a.title ? '（' + a.language + '）' : '') + ' · ' + a.codec;
      if (a.selected) { o.selected = true; player.audio = a.index; }
      audioSelect.appendChild(o);
    });
  }
  audioSelect.onchange = function () { player.selectAudio(parseInt(audioSelect.value, 10)); };

  function watchConversion() {
    if (statusTimer) return;
    statusTimer = setInterval(function () {
      getJson('/conversions.json', function (s) {
        var mine = (s.conversions || []).filter(function (c) { return c.file === probeSrc.substr(0, 200); });
        if (mine.length && player.way !== 'direct')
          status(WAY_TEXT[player.way] + (mine[0].paused ? '，已领先于播放' :
                 '，转换速度 ' + mine[0].speed.toFixed(2) + ' 倍速'));
      }, function () {});
    }, 2000);
  }

  function playHls(info, at) {
    if (!window.Hls || !window.Hls.isSupported()) {
      player.fail('缺少转换播放组件（hls.js），无法播放这种格式。', false);
      return;
    }
    if (hls) hls.destroy();
    hls = new window.Hls({startPosition: at || -1, maxBufferLength: 30, backBufferLength: 30});
    hls.on(window.Hls.Events.ERROR, function (event, data) {
      if (!data.fatal) return;
      var code = data.response && data.response.code;
      if (code === 503) player.fail('云端正忙：同时转换的视频已达上限，请稍后再试。', true);
      else if (code === 500) player.fail('这个文件无法转换播放（文件可能已损坏）。', true);
      else if (data.type === window.Hls.ErrorTypes.MEDIA_ERROR) hls.recoverMediaError();
      else player.fail('播放中断：与云端的连接出错，请重试。', true);
    });
    hls.loadSource(info.playlist);
    hls.attachMedia(v);
    watchConversion();
  }

  function play(info, at) {
    player.info = info;
    player.way = info.way;
    if (info.state !== 'ok') {
      player.fail(info.message || '这个文件无法播放。', true);
      return;
    }
    player.state = 'playing';
    say(info.way === 'direct' ? '' : '正在转换……（' + WAY_TEXT[info.way] + '）');
    status(WAY_TEXT[info.way]);
    fillAudio(info);
    if (info.way === 'direct') {
      if (hls) { hls.destroy(); hls = null; }
      v.src = directSrc;
      if (at) v.currentTime = at;
    } else {
      playHls(info, at);
    }
    var p = v.play();
    if (p && p.catch) p.catch(function () {});
  }

  function ask(audio, at) {
    say('正在分析文件……');
    getJson('/media-info.json?src=' + encodeURIComponent(probeSrc) +
            (audio >= 0 ? '&audio=' + audio : ''), function (info) {
      if (info.state !== 'ok' && directSrc !== probeSrc && /^https?:/i.test(directSrc)) {
        // The service could not read it; the engine may still reach it.
        info = {state: 'ok', way: 'direct', audio: [], subtitles: []};
      }
      if (!player.info) addSubtitles(info);
      play(info, at);
    }, function (code) {
      if (/^https?:/i.test(directSrc)) play({state: 'ok', way: 'direct', audio: [], subtitles: []}, at);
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
    ask(-1, 0);
  };
  player.selectAudio = function (index) {
    var at = v.currentTime || 0;
    ask(index, at);
  };

  v.addEventListener('playing', function () { if (player.state !== 'failed') say(''); });
  v.addEventListener('waiting', function () {
    if (player.state !== 'failed') say(player.way === 'direct' ? '正在缓冲……' : '正在转换……');
  });
  v.addEventListener('error', function () {
    if (player.way === 'direct' && v.error) {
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
