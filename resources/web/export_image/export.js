// The long-image page: shows the articles of data.json as cards and, once the
// host has a target (window.lumraStartExport), draws every card into JPEG
// images 1500 px wide and at most 16,000 px high, handing each one's bytes
// to the host as they are written ("lumra-export-image-part", then its end
// with its name, "lumra-export-image-save").
//
// A tile is drawn by our own renderer in bands: each band is the markup of
// the card's blocks it holds, with the article style sheet, inside an SVG
// foreignObject, painted as an image into a small canvas at scale 2 and
// written as JPEG by the engine, the bands' JPEGs joined into the tile's by
// our JPEG writer (jpeg.js), so that only one band's pixels are alive at a
// time. Tiles are cut between blocks (paragraph, list item,
// table row, code line) that end in the last 1,000 CSS px before the limit,
// else at the limit itself (a tall picture is then sliced).
(function () {
  'use strict';

  var WIDTH = 750;
  var SCALE = 2;
  var MAX_HEIGHT = 16000 / SCALE;
  // Rows of device pixels drawn and written at a time: a multiple of 16, so
  // that every band starts on a whole CSS pixel and, but for a tile's last,
  // ends on a whole row of JPEG blocks (the bands' JPEGs are joined). Since
  // the bytes leave band by band, 2,048 rows cost a quarter less time than
  // 1,024 and still hold under a quarter of one whole image's pixels.
  var BAND = 2048;
  var JPEG_QUALITY = 92;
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
    // The writer's document head leaves its meta element here: it would be
    // the body's first child, and the first block would keep its top margin
    // as a gap above every image's first heading.
    Array.prototype.slice.call(body.children).forEach(function (el) {
      if (el.tagName === 'META' || el.tagName === 'TITLE') el.remove();
    });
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
  // Where the card's parts lie, read once per card and export, relative to
  // the card: the body's shown blocks with their boxes (stacked, so the
  // bottoms only grow), the body's blocks that take no space (a style or
  // meta element of the article), which every tile keeps, and the card's
  // other parts (the avatar line and the footer).
  function geometry(card) {
    var cr = card.getBoundingClientRect();
    // A part's vertical place, and the room its parent gives it across, so
    // that on its own it is laid out as wide as in the card.
    function box(el) {
      var r = el.getBoundingClientRect();
      var parent = el.parentElement, pr = parent.getBoundingClientRect(), ps = getComputedStyle(parent);
      var padLeft = parseFloat(ps.paddingLeft) || 0;
      return { top: r.top - cr.top, bottom: r.bottom - cr.top,
               left: pr.left - cr.left + (parseFloat(ps.borderLeftWidth) || 0) + padLeft,
               width: parent.clientWidth - padLeft - (parseFloat(ps.paddingRight) || 0), lift: escapingMargin(el) };
    }
    var body = card.querySelector('.lumra-body');
    var kids = body ? body.children : [];
    var g = { body: body, kids: kids, height: cr.height, shown: [], boxes: [], bottoms: [], unshown: [], parts: [] };
    for (var k = 0; k < kids.length; ++k) {
      var r = kids[k].getBoundingClientRect();
      if (!r.width && !r.height && getComputedStyle(kids[k]).display === 'none') {
        g.unshown.push(k);
      } else {
        var bx = box(kids[k]);
        g.shown.push(k);
        g.boxes.push(bx);
        g.bottoms.push(bx.bottom);
      }
    }
    Array.prototype.forEach.call(card.children, function (part) {
      if (part !== body) g.parts.push({ el: part, box: box(part) });
    });
    card.lumraGeometry = g;
    return g;
  }

  // The top margin of a block's first descendants that the card's layout
  // lets pass through the block's top (a list's first item's margin): on
  // its own the block would keep it inside and lie that much lower.
  function escapingMargin(el) {
    var m = 0;
    for (var e = el; ;) {
      var cs = getComputedStyle(e);
      if (parseFloat(cs.borderTopWidth) || parseFloat(cs.paddingTop) || cs.overflow !== 'visible' ||
          (cs.display !== 'block' && cs.display !== 'list-item')) break;
      var c = e.firstElementChild;
      var n = e.firstChild;
      while (n && n !== c && n.nodeType === Node.TEXT_NODE && !n.textContent.trim()) n = n.nextSibling;
      if (!c || n !== c) break;
      var ccs = getComputedStyle(c);
      if (ccs.float !== 'none' || ccs.position === 'absolute' || ccs.position === 'fixed') break;
      m = Math.max(m, parseFloat(ccs.marginTop) || 0);
      e = c;
    }
    return m;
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

  // The card's markup for one tile or band: only the parts that reach into
  // it, so drawing it costs what it holds, not what lies above it. Each part
  // is placed where the card's own layout put it, so every line lies where
  // the cut was measured, and a block split between two bands or tiles is
  // laid out the same in both: no band can shift by a pixel against the
  // next because the blocks above it were laid out apart.
  // mark: each copied block names its index (for the host's tests).
  function tileMarkup(card, y0, y1, mark) {
    var top = card.getBoundingClientRect().top;
    var g = card.lumraGeometry || geometry(card);
    var clone;
    if (!g.body) {
      clone = tileCopy(card, top, y0, y1);
    } else {
      clone = card.cloneNode(false);
      clone.style.position = 'relative';
      clone.style.height = g.height + 'px';
      clone.style.boxSizing = 'border-box';
      var reaches = function (b) { return b.bottom > y0 - 50 && b.top < y1 + 50; };
      var place = function (el, b, index) {
        var copy = tileCopy(el, top, y0, y1);
        // Its own top margin and the ones passing through its top (as in the
        // card's layout) stay above the place measured.
        copy.style.marginTop = -b.lift + 'px';
        if (mark && index !== undefined) copy.setAttribute('data-lumra-block', String(index));
        var holder = document.createElement('div');
        holder.style.cssText = 'position:absolute;margin:0;padding:0;border:0;left:' + b.left + 'px;top:' + b.top +
          'px;width:' + b.width + 'px';
        holder.appendChild(copy);
        return holder;
      };
      var cbody = g.body.cloneNode(false);
      g.unshown.forEach(function (k) { cbody.appendChild(g.kids[k].cloneNode(true)); });
      for (var s = firstShownBelow(g, y0 - 50); s < g.shown.length && g.boxes[s].top < y1 + 50; ++s)
        cbody.appendChild(place(g.kids[g.shown[s]], g.boxes[s], g.shown[s]));
      clone.appendChild(cbody);
      g.parts.forEach(function (part) {
        if (reaches(part.box)) clone.appendChild(place(part.el, part.box));
      });
    }
    clone.style.margin = '0';
    clone.style.boxShadow = 'none';
    return new XMLSerializer().serializeToString(clone);
  }

  // One band of a card, CSS px y0 to y1, as an SVG picture of its blocks.
  function loadBand(card, y0, y1) {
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
      img.onload = function () { resolve(img); };
      img.onerror = function () { reject(new Error('the tile could not be drawn')); };
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    });
  }

  // Whether the engine's own encoder writes the bands, which our writer
  // then joins; false once a band could not be joined, or for the host's
  // tests of the rows read back.
  var engineBands = true;

  // One band's JPEG as the engine's encoder writes the whole canvas.
  function engineJpeg(canvas) {
    var quality = JPEG_QUALITY / 100;
    var blob = canvas.convertToBlob ? canvas.convertToBlob({ type: 'image/jpeg', quality: quality })
      : new Promise(function (resolve) { canvas.toBlob(resolve, 'image/jpeg', quality); });
    return blob.then(function (b) {
      if (!b) throw new Error('the band could not be written');
      return b.arrayBuffer();
    }).then(function (buffer) { return new Uint8Array(buffer); });
  }

  // Draws one tile and answers the end of its JPEG, or null once the export
  // was cancelled; part, if given, is handed the file's first bytes as they
  // are written, in order (null: forget those handed so far). The tile is
  // drawn band by band, each band from the blocks it holds, into one small
  // canvas: a tile 16,000 px high never has all its pixels in memory, in a
  // canvas or as the engine's picture of the whole tile. Each band is
  // written by the engine's encoder and the bands' JPEGs joined by our
  // writer, whose bytes leave the page band by band; should one not join,
  // the tile is drawn again and its rows read back into our writer, several
  // times slower.
  function drawTile(card, y0, y1, part) {
    var engine = engineBands;
    return drawTileWith(card, y0, y1, engine, part).catch(function (e) {
      if (!engine || !e || !e.unjoinable) throw e;
      engineBands = false;
      post({ action: 'log', message: String(e) });
      if (part) part(null);
      return drawTileWith(card, y0, y1, false);
    });
  }

  function drawTileWith(card, y0, y1, engine, part) {
    var width = WIDTH * SCALE;
    var height = Math.max(1, Math.round((y1 - y0) * SCALE));
    // The engine encodes an offscreen canvas's band sooner than a page
    // canvas's, which waits for the page to be idle. Either is kept in
    // memory: one the engine might hand to its stand-in for a graphics card
    // held tens of megabytes more at its peak.
    var canvas = engine && typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, Math.min(BAND, height))
                                                                  : document.createElement('canvas');
    canvas.width = width;
    canvas.height = Math.min(BAND, height);
    var ctx = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    var background = backgroundOf(card);
    var writer = new LumraJpegWriter(width, height, JPEG_QUALITY);
    function band(top) {
      if (top >= height || cancelled) return Promise.resolve();
      var rows = Math.min(BAND, height - top);
      return loadBand(card, y0 + top / SCALE, y0 + (top + rows) / SCALE).then(function (img) {
        // The engine writes the whole canvas: the last band's is its height.
        if (engine && canvas.height !== rows) canvas.height = rows;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.fillStyle = background;
        ctx.fillRect(0, 0, width, rows);
        ctx.setTransform(SCALE, 0, 0, SCALE, 0, 0);
        ctx.drawImage(img, 0, 0);
        img.src = '';
        if (!engine) {
          writer.addRows(ctx.getImageData(0, 0, width, rows).data, rows);
          return band(top + rows);
        }
        return engineJpeg(canvas).then(function (bytes) {
          writer.addJpeg(bytes, rows);
          if (part) part(writer.take());
          return band(top + rows);
        });
      });
    }
    function release() {
      canvas.width = 0;
      canvas.height = 0;
    }
    return band(0).then(function () {
      release();
      return cancelled ? null : writer.finish();
    }, function (e) {
      release();
      throw e;
    });
  }

  function backgroundOf(card) { return getComputedStyle(card).backgroundColor || '#fff'; }

  // Base64 in pieces of a multiple of 3 bytes, which join into the whole's:
  // no string of the whole file's bytes besides the Base64 itself.
  function base64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x6000)
      parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x6000))));
    return parts.join('');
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
              // The image's bytes go to the host band by band, so the page
              // never holds a whole image's file, nor its Base64, at once.
              var sent = function (bytes) {
                if (!bytes || bytes.length)
                  post({ action: 'lumra-export-image-part', base64: bytes ? base64(bytes) : '' });
              };
              return drawTile(job.card, t[0], t[1], sent).then(function (end) {
                if (cancelled) return;
                post({ action: 'lumra-export-image-save', base64: base64(end), fileName: fileName(job) });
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
  // For the host's tests: whether the bands are written by the engine's
  // encoder and joined (else read back into our writer); on sets it.
  window.lumraUseEngineBands = function (on) {
    if (on !== undefined) engineBands = !!on;
    return engineBands;
  };
  window.lumraUpdateData = function () { return load(); };
  // For the host's tests: the room (CSS px) above the first shown block of
  // each card's body, the largest.
  window.lumraRoomAboveFirstBlock = function () {
    var most = 0;
    jobs.forEach(function (job) {
      var body = job.card.querySelector('.lumra-body');
      var first = Array.prototype.find.call(body.children, function (el) { return el.getBoundingClientRect().height > 0; });
      if (first) most = Math.max(most, first.getBoundingClientRect().top - body.getBoundingClientRect().top);
    });
    return most;
  };
  // For the host's tests: the cut points a card would get.
  window.lumraTilesOf = function (index) { return jobs[index] ? tiles(jobs[index].card) : []; };
  // For the host's tests: how far (CSS px) any block moves or grows when a
  // tile's markup is laid out on its own, the largest over every card's tiles.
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
        Array.prototype.forEach.call(box.querySelectorAll('[data-lumra-block]'), function (el) {
          var id = el.getAttribute('data-lumra-block');
          var live = card.lumraGeometry.kids[Number(id)].getBoundingClientRect();
          var r = el.getBoundingClientRect();
          worst = Math.max(worst, Math.abs((r.top - ctop) - (live.top - top)), Math.abs(r.height - live.height));
        });
        box.remove();
      });
    });
    return worst;
  };

  // For the host's tests: the first tile of a card as the export writes it
  // and, losslessly, as one canvas drawn at once, both as Base64, in
  // window.lumraComparedTile once ready, with whether the engine's bands
  // were still joined after it.
  window.lumraCompareTile = function (index) {
    window.lumraComparedTile = null;
    var card = jobs[index].card;
    var t = tiles(card)[0];
    var parts = [];
    drawTile(card, t[0], t[1], function (bytes) {
      if (bytes) parts.push(bytes);
      else parts = [];
    }).then(function (end) {
      parts.push(end);
      var file = new Uint8Array(parts.reduce(function (n, b) { return n + b.length; }, 0)), at = 0;
      parts.forEach(function (b) {
        file.set(b, at);
        at += b.length;
      });
      var written = base64(file);
      return loadBand(card, t[0], t[1]).then(function (img) {
        var canvas = document.createElement('canvas');
        canvas.width = WIDTH * SCALE;
        canvas.height = Math.round((t[1] - t[0]) * SCALE);
        var ctx = canvas.getContext('2d');
        ctx.fillStyle = backgroundOf(card);
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.scale(SCALE, SCALE);
        ctx.drawImage(img, 0, 0);
        var whole = canvas.toDataURL('image/png');
        window.lumraComparedTile = { written: written, whole: whole.slice(whole.indexOf(',') + 1), engine: engineBands };
      });
    });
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
