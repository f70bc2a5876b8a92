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
  // Theme keys of dark themes: Nord's does not say so.
  var DARK_THEMES = ['dark', 'night', 'black', 'dracula', 'nord'];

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
    geometry(card);
    var out = [];
    var y = 0;
    var from = 0;
    while (total - y > MAX_HEIGHT) {
      var limit = y + MAX_HEIGHT;
      var cut = 0;
      while (from < points.length && Math.floor(points[from]) <= y) ++from;
      for (var i = from; i < points.length; ++i) {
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
  // The body's blocks as laid out, read once per card and export: the shown
  // ones with their bottoms (stacked, so the bottoms only grow) and those
  // that take no space (a style or meta element of the article), which
  // every tile keeps.
  function geometry(card) {
    var top = card.getBoundingClientRect().top;
    var body = card.querySelector('.lumra-body');
    var kids = body ? body.children : [];
    var g = { body: body, kids: kids, shown: [], bottoms: [], unshown: [] };
    for (var k = 0; k < kids.length; ++k) {
      var r = kids[k].getBoundingClientRect();
      if (!r.width && !r.height && getComputedStyle(kids[k]).display === 'none') {
        g.unshown.push(k);
      } else {
        g.shown.push(k);
        g.bottoms.push(r.bottom - top);
      }
    }
    card.lumraGeometry = g;
    return g;
  }

  // The first shown block whose bottom lies below y, as an index into
  // g.shown: a binary search keeps a tile's cost independent of how many
  // blocks lie above it.
  function firstShownBelow(g, y) {
    var lo = 0, hi = g.bottoms.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (g.bottoms[mid] > y) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  // Copies a block for a tile: pictures outside the tile become blank
  // placeholders of their laid-out size, so a tile decodes only its own.
  function tileCopy(el, top, y0, y1) {
    var copy = el.cloneNode(true);
    var live = el.querySelectorAll('img');
    if (!live.length) return copy;
    var copies = copy.querySelectorAll('img');
    for (var i = 0; i < live.length; ++i) {
      var r = live[i].getBoundingClientRect();
      var c = copies[i];
      c.setAttribute('width', String(Math.round(r.width)));
      c.setAttribute('height', String(Math.round(r.height)));
      c.style.width = r.width + 'px';
      c.style.height = r.height + 'px';
      if (r.bottom - top <= y0 || r.top - top >= y1 || !/^data:image\//.test(c.getAttribute('src') || ''))
        c.setAttribute('src', BLANK);
    }
    return copy;
  }

  // The card's markup for one tile: only the blocks that reach into it, so
  // drawing a tile costs what the tile holds, not what lies above it. The
  // blocks above are replaced by one empty block that ends where the last
  // of them ended and carries the gap measured below it as its bottom
  // margin: margins collapse into that same gap, so every line keeps the
  // position the cut was measured at.
  // mark: each copied block names its index (for the host's tests).
  function tileMarkup(card, y0, y1, mark) {
    var top = card.getBoundingClientRect().top;
    var g = card.lumraGeometry || geometry(card);
    var clone;
    if (!g.body) {
      clone = tileCopy(card, top, y0, y1);
    } else {
      clone = card.cloneNode(false);
      var kids = g.kids;
      var s = firstShownBelow(g, y0 - 50);
      var from = s < g.shown.length ? g.shown[s] : kids.length;
      var to = from;
      while (to < kids.length && kids[to].getBoundingClientRect().top - top < y1 + 50) ++to;
      var cbody = g.body.cloneNode(false);
      if (s > 0) {
        g.unshown.forEach(function (k) { if (k < from) cbody.appendChild(kids[k].cloneNode(true)); });
        var cs = getComputedStyle(card);
        var contentTop = parseFloat(cs.paddingTop || 0) + parseFloat(cs.borderTopWidth || 0);
        var prevBottom = g.bottoms[s - 1];
        var gap = from < kids.length ? kids[from].getBoundingClientRect().top - top - prevBottom : 0;
        var spacer = document.createElement('div');
        spacer.className = 'lumra-tile-spacer';
        spacer.style.cssText = 'display:block;margin:0 0 ' + Math.max(0, gap) + 'px 0;padding:0;border:0;height:' +
          Math.max(0, prevBottom - contentTop) + 'px';
        cbody.appendChild(spacer);
      } else {
        from = 0;
      }
      for (var k = from; k < to; ++k) {
        var copy = tileCopy(kids[k], top, y0, y1);
        if (mark) copy.setAttribute('data-lumra-block', String(k));
        cbody.appendChild(copy);
      }
      // The avatar line sits above the body and the footer below it: each is
      // drawn only by the tile that holds the body's first or last block.
      Array.prototype.forEach.call(card.children, function (part) {
        if (part === g.body) clone.appendChild(cbody);
        else if (part.classList.contains('lumra-head') ? s === 0 : to >= kids.length)
          clone.appendChild(tileCopy(part, top, y0, y1));
      });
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
  // For the host's tests: how far (CSS px) any block moves when a tile's
  // markup is laid out on its own, the largest over every card's tiles.
  window.lumraTileDrift = function () {
    var worst = 0;
    jobs.forEach(function (job) {
      var card = job.card;
      var top = card.getBoundingClientRect().top;
      tiles(card).forEach(function (t) {
        var box = document.createElement('div');
        box.style.cssText = 'position:absolute;left:-10000px;top:0;width:' + WIDTH + 'px';
        box.innerHTML = tileMarkup(card, t[0], t[1], true);
        document.body.appendChild(box);
        var ctop = box.firstElementChild.getBoundingClientRect().top;
        Array.prototype.forEach.call(box.querySelectorAll('.lumra-body > *'), function (el) {
          var id = el.getAttribute('data-lumra-block');
          if (id === null || card.lumraGeometry.unshown.indexOf(Number(id)) >= 0) return;
          var live = card.lumraGeometry.kids[Number(id)];
          worst = Math.max(worst, Math.abs((el.getBoundingClientRect().top - ctop) -
                                           (live.getBoundingClientRect().top - top)));
        });
        box.remove();
      });
    });
    return worst;
  };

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
