// The next episode: when the video ends and the page lists a video after it, a countdown of five
// seconds goes on to that one's play page unless the viewer cancels it. window.xlEpisodes says
// what is next and whether it counts down, for tests.
(function () {
  'use strict';
  var v = document.getElementById('player');
  var list = document.getElementById('episodes');
  var box = document.getElementById('next-offer');
  if (!v || !list || !box) return;
  var COUNT_FROM = 5;
  var items = Array.prototype.slice.call(list.querySelectorAll('li'));
  var current = items.findIndex(function (li) { return li.classList.contains('current'); });
  var nextLink = current >= 0 && items[current + 1] ? items[current + 1].querySelector('a') : null;
  var state = {next: nextLink ? nextLink.textContent : '', counting: false, cancelled: false};
  window.xlEpisodes = state;
  var timer = null;

  function show(left) {
    box.querySelector('.left').textContent = left;
    box.querySelector('.name').textContent = state.next;
  }
  function cancel() {
    clearInterval(timer);
    state.counting = false;
    state.cancelled = true;
    box.hidden = true;
  }
  box.querySelector('button').onclick = cancel;
  v.addEventListener('ended', function () {
    if (!nextLink || state.counting) return;
    var left = COUNT_FROM;
    state.counting = true;
    state.cancelled = false;
    show(left);
    box.hidden = false;
    timer = setInterval(function () {
      if (--left > 0) return show(left);
      clearInterval(timer);
      location.href = nextLink.href;
    }, 1000);
  });
  // Playing again (a seek back from the end) stops the countdown.
  v.addEventListener('playing', function () { if (state.counting) cancel(); });
})();
