// Keys on the play page: Space plays or pauses, Left and Right go 10 s back or on, Up and Down
// set the volume, F toggles fullscreen, M mutes, Esc leaves fullscreen, ? shows the list.
(function () {
  'use strict';
  var v = document.getElementById('player');
  var stage = document.getElementById('stage');
  var help = document.getElementById('keys-help');
  if (!v || !stage || !help) return;
  var STEP_S = 10, VOLUME_STEP = 0.1;

  function fullscreen(on) {
    if (on && !document.fullscreenElement && stage.requestFullscreen) stage.requestFullscreen();
    if (!on && document.fullscreenElement) document.exitFullscreen();
  }
  function seek(by) {
    var end = isFinite(v.duration) ? v.duration : Infinity;
    v.currentTime = Math.max(0, Math.min(end, v.currentTime + by));
  }
  function volume(by) {
    v.muted = false;
    v.volume = Math.round(Math.max(0, Math.min(1, v.volume + by)) * 10) / 10;
  }
  var actions = {
    ' ': function () { if (v.paused) { var p = v.play(); if (p && p.catch) p.catch(function () {}); } else v.pause(); },
    'ArrowLeft': function () { seek(-STEP_S); },
    'ArrowRight': function () { seek(STEP_S); },
    'ArrowUp': function () { volume(VOLUME_STEP); },
    'ArrowDown': function () { volume(-VOLUME_STEP); },
    'f': function () { fullscreen(!document.fullscreenElement); },
    'm': function () { v.muted = !v.muted; },
    'Escape': function () { fullscreen(false); help.hidden = true; },
    '?': function () { help.hidden = !help.hidden; }
  };
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    var tag = e.target && e.target.tagName;
    if (tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA') return;
    var act = actions[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (!act) return;
    // A button that has the focus (after a click) would take Space as a click of its own.
    if (tag === 'BUTTON') e.target.blur();
    // The video's own controls would act on the same key a second time.
    e.preventDefault();
    e.stopPropagation();
    act();
  }, true);
  help.addEventListener('click', function () { help.hidden = true; });
})();
