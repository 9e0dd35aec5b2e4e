// Runs in every frame, in the program's own script world. It reports the
// frame's load event, the moment the document and everything it includes
// has arrived, with the number of the navigation it was injected for (the
// program fills it in before each address): a late event of an earlier
// page is then known as such. Only the engine's own load event counts; a
// page can dispatch a synthetic one to look complete early. The top frame
// sends its title, which a script sees earlier than the view's title
// property; a title with a lone surrogate would not survive the way to C
// intact.
(function () {
  var navigation = @NAVIGATION@;
  var isTop = window === window.top;
  var reported = false;
  function post(kind, payload) {
    window.webkit.messageHandlers.documentComplete.postMessage([navigation, kind, payload]);
  }
  function timing() {
    var entry = performance.getEntriesByType('navigation')[0];
    if (!entry) return;
    var t = entry.toJSON();
    var resources = performance.getEntriesByType('resource');
    var bytes = 0;
    for (var i = 0; i < resources.length; i++) bytes += resources[i].transferSize || 0;
    t.resources = resources.length;
    t.resourceTransferBytes = bytes;
    post('timing', t);
  }

  // Paint Timing of the top document, in ms from the navigation's start.
  // Which entry types there are differs between engine versions: ask, do
  // not assume. The engine draws nothing for a hidden page (a minimised
  // window); a page hidden before its first paint reports so, and its later
  // paint times, which would only say when it was shown again, are dropped
  // by the program.
  var types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
  var hasPaint = types.indexOf('paint') >= 0;
  var hasLargest = types.indexOf('largest-contentful-paint') >= 0;
  var paint = {firstContentfulPaint: null, largestContentfulPaint: null, hidden: false, afterLoad: false};
  function notePaints() {
    if (paint.firstContentfulPaint === null && document.visibilityState === 'hidden') paint.hidden = true;
    if (!hasPaint) return;
    var entries = performance.getEntriesByType('paint');
    for (var i = 0; i < entries.length; i++)
      if (entries[i].name === 'first-contentful-paint') paint.firstContentfulPaint = entries[i].startTime;
  }
  function postPaint() {
    notePaints();
    post('paint', paint);
  }
  function observePaint() {
    notePaints();
    document.addEventListener('visibilitychange', notePaints);
    // A page may paint only after its load event (a script that fills it
    // in later): that paint is sent when it comes, until the next address.
    if (hasPaint)
      new PerformanceObserver(function () {
        var before = paint.firstContentfulPaint;
        notePaints();
        if (paint.afterLoad && paint.firstContentfulPaint !== before) post('paint', paint);
      }).observe({type: 'paint', buffered: true});
    if (hasLargest)
      new PerformanceObserver(function (list) {
        var entries = list.getEntries();
        if (entries.length) paint.largestContentfulPaint = entries[entries.length - 1].startTime;
        if (paint.afterLoad) post('paint', paint);
      }).observe({type: 'largest-contentful-paint', buffered: true});
  }
  // At the load event the first paint's entry may not exist yet: the page
  // is drawn at the next frame. A hidden page gets no frame at all, and a
  // busy engine may be late: the wait is bounded.
  function readPaintAfterLoad() {
    var sent = false;
    function send() {
      if (sent) return;
      sent = true;
      paint.afterLoad = true;
      postPaint();
    }
    if (document.visibilityState === 'hidden') return send();
    requestAnimationFrame(function () { setTimeout(send, 0); });
    setTimeout(send, 250);
  }

  function done() {
    if (reported) return;
    reported = true;
    if (!isTop) return post('frame', null);
    var title = String(document.title);
    if (title.toWellFormed) title = title.toWellFormed();
    post('top', title);
    // loadEventEnd is only set once the load handlers have run.
    setTimeout(timing, 0);
    readPaintAfterLoad();
  }
  if (isTop) observePaint();
  if (document.readyState === 'complete') done();
  else window.addEventListener('load', function (event) { if (event.isTrusted) done(); });
  // Where the time went up to the document's arrival is known before its
  // frames have loaded; a frame's document may end the measurement and the
  // next address stop the page before the top's load event ever comes.
  if (isTop && document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', function (event) { if (event.isTrusted) timing(); });
})();
