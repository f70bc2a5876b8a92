// The long-image page: shows the articles of data.json as cards and, once the
// host has a target (window.lumraStartExport), draws every card into JPEG
// images 1500 px wide and at most 16,000 px high, handing each one to the
// host as soon as it is drawn ("lumra-export-image-save") so that only one
// tile's pixels are alive at a time.
//
// A tile is drawn by our own renderer: the card's markup, with the article
// style sheet, inside an SVG foreignObject, painted as an image into a
// canvas at scale 2. Tiles are cut between blocks (paragraph, list item,
// table row, code line) that end in the last 1,000 CSS px before the limit,
// else at the limit itself (a tall picture is then sliced).
(function () {
  'use strict';

  var WIDTH = 750;
  var SCALE = 2;
  var MAX_HEIGHT = 16000 / SCALE;
  var CUT_WINDOW = 2000 / SCALE;
  var BLANK = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
  var DARK_THEMES = ['dark', 'night', 'black', 'dracula'];

  var data = null;
  var articleCss = '';
  var cancelled = false;
  var exporting = false;
  var fontFamily = '';

  // ---- host messages ----------------------------------------------------------
  var pending = [];
  var host = null;
  function post(body) {
    if (host) host.postMessage(body);
    else pending.push(body);
  }
  function connectHost() {
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.lumra;
      pending.splice(0).forEach(function (b) { host.postMessage(b); });
    });
  }

  function isDark() {
    var theme = (data && data.theme) || document.documentElement.className || 'light';
    return DARK_THEMES.some(function (k) { return theme.indexOf(k) >= 0; });
  }

  function setStatus(text) { document.getElementById('status').textContent = text || ''; }

  // ---- loading ----------------------------------------------------------------
  // XMLHttpRequest: the web engine's fetch() does not serve the page's own scheme.
  function read(path) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', path + '?t=' + Date.now());
      xhr.onload = function () {
        if (xhr.status === 200 || xhr.status === 0) resolve(xhr.responseText);
        else reject(new Error(path + ': ' + xhr.status));
      };
      xhr.onerror = function () { reject(new Error(path + ' could not be read')); };
      xhr.send();
    });
  }

  function load() {
    return Promise.all([
      read('data.json').then(function (text) { return JSON.parse(text); }),
      articleCss ? Promise.resolve(articleCss) : read('article.css')
    ]).then(function (results) {
      data = results[0];
      articleCss = results[1];
      var style = document.getElementById('article-style');
      if (!style) {
        style = document.createElement('style');
        style.id = 'article-style';
        document.head.appendChild(style);
      }
      style.textContent = articleCss;
      document.documentElement.classList.toggle('dark', isDark());
      fillFonts();
      render();
    });
  }

  function fillFonts() {
    var select = document.getElementById('font');
    var fonts = data.export_fonts || [];
    var prior = select.value;
    select.innerHTML = '';
    var sys = document.createElement('option');
    sys.value = '';
    sys.textContent = 'System';
    select.appendChild(sys);
    fonts.forEach(function (f) {
      var o = document.createElement('option');
      o.value = f.font_name;
      o.textContent = f.name;
      select.appendChild(o);
      // The preview and the images both take the installed family by its
      // name: a font loaded into the page alone would lay the preview out
      // with other metrics than the images, and the cuts would miss.
    });
    if (prior && fonts.some(function (f) { return f.font_name === prior; })) select.value = prior;
    else if (fonts.length) select.value = fonts[0].font_name;
    fontFamily = select.value;
  }

  function escapeText(s) {
    return String(s == null ? '' : s).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  function fontStack() {
    return (fontFamily ? '"' + fontFamily.replace(/["\\]/g, '') + '", ' : '') + 'sans-serif';
  }

  function makeCard(article) {
    var card = document.createElement('div');
    card.className = 'lumra-card' + (isDark() ? ' dark' : '');
    card.style.fontFamily = fontStack();
    var showAvatar = Number(data.show_avatar_when_export || 0) !== 2;
    if (showAvatar && (data.username || data.user_avatar)) {
      var head = document.createElement('div');
      head.className = 'lumra-head';
      if (data.user_avatar && /^data:image\//.test(data.user_avatar)) {
        var img = document.createElement('img');
        img.className = 'lumra-avatar';
        img.src = data.user_avatar;
        head.appendChild(img);
      }
      var name = document.createElement('span');
      name.className = 'lumra-name';
      name.textContent = data.username || '';
      head.appendChild(name);
      card.appendChild(head);
    }
    var body = document.createElement('div');
    body.className = 'lumra-body';
    // The article HTML is Lumra's own writer output: every text escaped and
    // links kept only for safe schemes; the page's policy runs no script.
    body.innerHTML = article.html || '';
    card.appendChild(body);
    if (data.footer_text) {
      var foot = document.createElement('div');
      foot.className = 'lumra-foot';
      foot.textContent = data.footer_text;
      card.appendChild(foot);
    }
    card.lumraArticle = article;
    return card;
  }

  // Cards in export order, each with the folder path of its file name.
  var jobs = [];
  function render() {
    var preview = document.getElementById('preview');
    preview.innerHTML = '';
    jobs = [];
    function addArticles(list, path, depth) {
      (list || []).forEach(function (item) {
        if (item.type === 'folder') {
          var title = document.createElement('div');
          title.className = 'folder-title';
          title.style.paddingLeft = (depth * 16) + 'px';
          title.textContent = item.title || '';
          preview.appendChild(title);
          var sub = path.concat([item.title || 'Untitled']);
          addArticles(item.articles, sub, depth + 1);
          addArticles(item.children, sub, depth + 1);
        } else {
          var card = makeCard(item);
          preview.appendChild(card);
          jobs.push({ card: card, path: path, title: item.title || '' });
        }
      });
    }
    addArticles(data.articles, [], 0);
    document.getElementById('export').disabled = jobs.length === 0;
    if (!jobs.length) setStatus('Nothing to export.');
    else setStatus('');
  }

  // ---- cutting ----------------------------------------------------------------
  // Where a tile may end: below each block, measured from the card's top.
  function breakPoints(card) {
    var top = card.getBoundingClientRect().top;
    var points = [];
    function bottom(el) { points.push(el.getBoundingClientRect().bottom - top); }
    function walk(el) {
      var tag = el.tagName;
      if (tag === 'UL' || tag === 'OL' || tag === 'TABLE' || tag === 'TBODY' || tag === 'THEAD' ||
          tag === 'BLOCKQUOTE' || tag === 'SECTION' || tag === 'DIV') {
        Array.prototype.forEach.call(el.children, walk);
        bottom(el);
      } else if (tag === 'LI') {
        var nested = el.querySelector('ul,ol');
        if (nested) Array.prototype.forEach.call(el.children, walk);
        bottom(el);
      } else if (tag === 'TR') {
        bottom(el);
      } else if (tag === 'PRE') {
        var r = el.getBoundingClientRect();
        var cs = getComputedStyle(el);
        var lh = parseFloat(cs.lineHeight) || 22;
        var y = r.top - top + parseFloat(cs.paddingTop || 0);
        var end = r.bottom - top - parseFloat(cs.paddingBottom || 0);
        for (y += lh; y < end; y += lh) points.push(y);
        bottom(el);
      } else {
        bottom(el);
      }
    }
    Array.prototype.forEach.call(card.children, walk);
    return points.sort(function (a, b) { return a - b; });
  }

  function tiles(card) {
    var total = Math.ceil(card.getBoundingClientRect().height);
    var points = breakPoints(card);
    var out = [];
    var y = 0;
    while (total - y > MAX_HEIGHT) {
      var limit = y + MAX_HEIGHT;
      var cut = 0;
      for (var i = 0; i < points.length; ++i) {
        var p = Math.floor(points[i]);
        if (p > limit) break;
        if (p >= limit - CUT_WINDOW && p > y) cut = p;
      }
      if (!cut) cut = limit;
      out.push([y, cut]);
      y = cut;
    }
    out.push([y, total]);
    return out;
  }

  // ---- drawing ----------------------------------------------------------------
  // The card's markup for one tile: pictures outside the tile become blank
  // placeholders of their laid-out size, so a tile decodes only its own.
  function tileMarkup(card, y0, y1) {
    var top = card.getBoundingClientRect().top;
    var clone = card.cloneNode(true);
    var liveImgs = card.querySelectorAll('img');
    var cloneImgs = clone.querySelectorAll('img');
    for (var i = 0; i < liveImgs.length; ++i) {
      var r = liveImgs[i].getBoundingClientRect();
      var c = cloneImgs[i];
      c.setAttribute('width', String(Math.round(r.width)));
      c.setAttribute('height', String(Math.round(r.height)));
      c.style.width = r.width + 'px';
      c.style.height = r.height + 'px';
      if (r.bottom - top <= y0 || r.top - top >= y1 || !/^data:image\//.test(c.getAttribute('src') || ''))
        c.setAttribute('src', BLANK);
    }
    // Only the blocks near the tile are drawn: those below are dropped and
    // those above hidden (their pictures already blank placeholders).
    var body = card.querySelector('.lumra-body');
    var cbody = clone.querySelector('.lumra-body');
    if (body && cbody) {
      var kids = body.children;
      var ckids = Array.prototype.slice.call(cbody.children);
      var first = -1, last = -1;
      for (var k = 0; k < kids.length; ++k) {
        var kr = kids[k].getBoundingClientRect();
        if (kr.bottom - top > y0 - 50 && kr.top - top < y1 + 50) {
          if (first < 0) first = k;
          last = k;
        }
      }
      if (last >= 0) {
        for (var j = ckids.length - 1; j > last; --j) ckids[j].remove();
      }
      // Blocks above stay in place, hidden, so every line keeps the
      // position the cut was measured at (a stand-in block of the same
      // height shifted lines across the cut).
      for (var m = 0; m < first; ++m) ckids[m].style.visibility = 'hidden';
    }
    clone.style.margin = '0';
    clone.style.boxShadow = 'none';
    return new XMLSerializer().serializeToString(clone);
  }

  function drawTile(card, y0, y1) {
    var h = y1 - y0;
    var markup = tileMarkup(card, y0, y1);
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="' + WIDTH + '" height="' + h + '">' +
      '<foreignObject x="0" y="0" width="' + WIDTH + '" height="' + h + '">' +
      '<div xmlns="http://www.w3.org/1999/xhtml" style="width:' + WIDTH + 'px;height:' + h +
      'px;overflow:hidden;margin:0;padding:0">' +
      '<style>' + escapeText(articleCss) + '</style>' +
      '<div style="margin-top:-' + y0 + 'px">' + markup + '</div></div></foreignObject></svg>';
    return new Promise(function (resolve, reject) {
      var img = new Image();
      img.onload = function () {
        var canvas = document.createElement('canvas');
        canvas.width = WIDTH * SCALE;
        canvas.height = Math.max(1, Math.round(h * SCALE));
        var ctx = canvas.getContext('2d');
        ctx.fillStyle = getComputedStyle(card).backgroundColor || '#fff';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.scale(SCALE, SCALE);
        ctx.drawImage(img, 0, 0);
        var jpeg;
        try {
          jpeg = canvas.toDataURL('image/jpeg', 0.92);
        } catch (e) {
          reject(e);
          return;
        }
        // Released at once: one tile's pixels at a time.
        canvas.width = 0;
        canvas.height = 0;
        img.src = '';
        resolve(jpeg);
      };
      img.onerror = function () { reject(new Error('the tile could not be drawn')); };
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    });
  }

  function fileName(job) {
    var base = (job.title || 'Lumra_Export').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '').trim() || 'Lumra_Export';
    return job.path.concat([base + '.jpeg']).join('/');
  }

  function waitForImages(card) {
    var imgs = Array.prototype.slice.call(card.querySelectorAll('img'));
    return Promise.all(imgs.map(function (i) {
      return i.complete ? null : new Promise(function (r) { i.onload = i.onerror = r; });
    }));
  }

  function exportAll() {
    if (exporting) return;
    exporting = true;
    cancelled = false;
    document.getElementById('export').disabled = true;
    var written = 0;
    var chain = Promise.resolve();
    jobs.forEach(function (job, index) {
      chain = chain.then(function () {
        if (cancelled) return;
        setStatus('Exporting ' + (index + 1) + ' of ' + jobs.length + '…');
        return waitForImages(job.card).then(function () {
          var parts = tiles(job.card);
          var tileChain = Promise.resolve();
          parts.forEach(function (t) {
            tileChain = tileChain.then(function () {
              if (cancelled) return;
              return drawTile(job.card, t[0], t[1]).then(function (jpeg) {
                if (cancelled) return;
                post({ action: 'lumra-export-image-save', base64: jpeg, fileName: fileName(job) });
                written++;
              });
            });
          });
          return tileChain;
        });
      });
    });
    chain.then(function () {
      exporting = false;
      document.getElementById('export').disabled = false;
      if (cancelled) return;
      setStatus(written ? '' : 'Nothing was exported.');
      post({ action: 'lumra-export-image-finished' });
    }).catch(function (e) {
      exporting = false;
      document.getElementById('export').disabled = false;
      setStatus('The images could not be drawn: ' + (e && e.message ? e.message : e));
      post({ action: 'log', message: String(e) });
    });
  }

  // ---- the host's calls ---------------------------------------------------------
  window.lumraStartExport = function () { exportAll(); };
  window.lumraCancelExport = function () { cancelled = true; };
  window.lumraUpdateData = function () { return load(); };
  // For the host's tests: the cut points a card would get.
  window.lumraTilesOf = function (index) { return jobs[index] ? tiles(jobs[index].card) : []; };

  document.getElementById('export').addEventListener('click', function () {
    post({ action: 'lumra-export-image-request-dialog' });
  });
  document.getElementById('close').addEventListener('click', function () {
    cancelled = true;
    post({ action: 'close' });
  });
  document.getElementById('font').addEventListener('change', function (e) {
    fontFamily = e.target.value;
    jobs.forEach(function (j) { j.card.style.fontFamily = fontStack(); });
  });

  connectHost();
  load().then(function () {
    post({ action: 'lumra-export-image-ready' });
  }).catch(function (e) {
    setStatus('The export data could not be read.');
    post({ action: 'log', message: String(e) });
  });
})();
