// Until the editor lands, the page only shows that it reached the server
// with its session: it asks for the loading status and prints it.
(function () {
  'use strict';
  const token = document.querySelector('meta[name="cv-session"]').content;
  const status = document.getElementById('status');
  fetch('/api/status', { headers: { 'X-Corvane-Session': token } })
    .then((r) => r.json())
    .then((s) => { status.textContent = 'Status: ' + s.phase + '.'; })
    .catch(() => { status.textContent = 'Corvane is not answering. Is it still running?'; });
})();
