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
  function done() {
    if (reported) return;
    reported = true;
    if (!isTop) return post('frame', null);
    var title = String(document.title);
    if (title.toWellFormed) title = title.toWellFormed();
    post('top', title);
    // loadEventEnd is only set once the load handlers have run.
    setTimeout(timing, 0);
  }
  if (document.readyState === 'complete') done();
  else window.addEventListener('load', function (event) { if (event.isTrusted) done(); });
  // Where the time went up to the document's arrival is known before its
  // frames have loaded; a frame's document may end the measurement and the
  // next address stop the page before the top's load event ever comes.
  if (isTop && document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', function (event) { if (event.isTrusted) timing(); });
})();
