// Footnotes at the foot of the printed page that references them.
//
// The PDF export's print page wraps this file in a script element and an
// immediately invoked function that first sets five variables (noteBottom,
// bodyBottomSafety, bodyHeightTolerance, bodyNoteGapTolerance,
// keepEmptyLines). Never write the closing tag of a script element in this
// file: it would end the page's script there.
//
// The script takes the page's content apart into page boxes of a fixed
// height (".lumra-pdf-page", one printed sheet each), each with a body and,
// at its bottom, the footnotes its body references; it splits paragraphs,
// lists, tables and containers where a box runs full. The
// writer reads two marks on the body: "data-lumra-pdf-stage" (how far the
// layout has come) and "data-lumra-pdf-footnotes" = "ready" (done), and
// is told on the console when the layout is done.
//
// Every measurement reads the current page box only: the finished boxes
// above it never change again, so the layout stays linear in the text.

var NOTE_IMAGE_W = 160, NOTE_IMAGE_H = 120;
var NOTES_GAP = 24;
var REF_MIN_REMAINING = 220;
var HEADING_MIN_REMAINING = 64;
var TABLE_SLACK = 8;
var MIN_SPLIT_CHARS = 12;
var BREAK_LOOK_BACK = 0.65;
var IMAGE_WAITS = 40, IMAGE_WAIT_MS = 50;
var BLANK_GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
var SLICE_MS = 12;

var doc = document;
var noteMap = {};
var imageSources = {};
var source = [];
var sourceIndex = 0;
var pages = [];
var current = null;
// While pages are laid out, the finished ones wait outside the document:
// every measurement lays out what the document holds, and with all of them
// in it each measurement would cost more the longer the text (the layout
// grew with the square of the text).
var finishedPages = doc.createDocumentFragment();
var parking = false;
var steps = 0;
var guard = 1000;

function setStage(stage) {
    if (doc.body)
        doc.body.setAttribute('data-lumra-pdf-stage', stage);
}

function markReady() {
    setStage('ready');
    doc.body.setAttribute('data-lumra-pdf-footnotes', 'ready');
    // The writer waits for this line (its ready_message()).
    console.log('lumra-print-page-ready');
}

// ---- node tests ----

function hasText(node) { return /\S/.test(node.textContent || ''); }

function holdsObject(node) {
    return node.nodeType === 1 && !!node.querySelector('img,table,br,hr,svg,canvas');
}

function isBlankText(node) { return node.nodeType === 3 && !/\S/.test(node.nodeValue); }

function isBlankElement(node) {
    return node.nodeType === 1 && node.tagName === 'P' && !node.hasAttribute('data-lumra-empty-line') &&
           !hasText(node) && !holdsObject(node);
}

function isBlank(node) { return isBlankText(node) || isBlankElement(node); }

function isVisible(node) {
    if (node.nodeType === 3)
        return /\S/.test(node.nodeValue);
    if (node.nodeType !== 1)
        return false;
    return hasText(node) || holdsObject(node) || node.hasAttribute('data-lumra-empty-line') ||
           ['IMG', 'TABLE', 'HR', 'SVG', 'CANVAS'].indexOf(node.tagName) >= 0;
}

function isPageBreak(node) { return node.nodeType === 1 && node.classList.contains('pagebreak'); }

function hasFootnoteRef(node) {
    if (node.nodeType !== 1)
        return false;
    if (node.tagName === 'A' && (node.getAttribute('href') || '').indexOf('#fn-') === 0)
        return true;
    return !!node.querySelector('a[href^="#fn-"]');
}

function isAtomic(node) { return node.nodeType === 1 && node.classList.contains('footnote-ref'); }
function isHeading(node) { return node.nodeType === 1 && /^H[1-6]$/.test(node.tagName); }
function isList(node) { return node.nodeType === 1 && (node.tagName === 'OL' || node.tagName === 'UL'); }

function childElements(node, tag) {
    var out = [];
    for (var c = node.firstChild; c; c = c.nextSibling)
        if (c.nodeType === 1 && (!tag || c.tagName === tag))
            out.push(c);
    return out;
}

// ---- pages ----

function newPage() {
    if (parking && current)
        finishedPages.appendChild(current.wrap);
    var wrap = doc.createElement('div');
    wrap.className = 'lumra-pdf-page';
    var body = doc.createElement('div');
    body.className = 'lumra-pdf-page-body';
    var notes = doc.createElement('div');
    notes.className = 'lumra-pdf-page-footnotes';
    notes.style.display = 'none';
    var ol = doc.createElement('ol');
    notes.appendChild(ol);
    wrap.appendChild(body);
    wrap.appendChild(notes);
    pageRoot.appendChild(wrap);
    var page = {wrap: wrap, body: body, notes: notes, ol: ol, notesHeight: 0, noteIdsSig: null, measuredSig: null,
                notesHaveImages: false};
    pages.push(page);
    return page;
}

function hasContent(page) {
    for (var c = page.body.firstChild; c; c = c.nextSibling)
        if (isVisible(c))
            return true;
    return false;
}

function referencedIds(page) {
    var ids = [], seen = {};
    var links = page.body.querySelectorAll('a[href^="#fn-"]');
    for (var i = 0; i < links.length; ++i) {
        var id = links[i].getAttribute('href').substring(1);
        if (!seen[id] && noteMap[id]) {
            seen[id] = true;
            ids.push(id);
        }
    }
    return ids;
}

function imageSize(img) {
    var w = parseFloat(img.style.width), h = parseFloat(img.style.height);
    if (!(w > 0 && h > 0)) {
        w = parseFloat(img.getAttribute('width'));
        h = parseFloat(img.getAttribute('height'));
    }
    if (!(w > 0 && h > 0)) {
        w = img.naturalWidth;
        h = img.naturalHeight;
    }
    return {w: w, h: h};
}

function fitNoteImage(img) {
    var s = imageSize(img);
    if (!(s.w > 0 && s.h > 0))
        return;
    var scale = Math.min(NOTE_IMAGE_W / s.w, NOTE_IMAGE_H / s.h, 1);
    img.style.width = Math.floor(s.w * scale) + 'px';
    img.style.height = Math.floor(s.h * scale) + 'px';
}

function removeAll(node, selector) {
    var found = node.querySelectorAll(selector);
    for (var i = 0; i < found.length; ++i)
        found[i].parentNode.removeChild(found[i]);
}

function measureNotes(page) {
    var top = page.notes.getBoundingClientRect().top;
    var bottom = page.ol.getBoundingClientRect().bottom;
    var items = page.ol.children;
    for (var i = 0; i < items.length; ++i)
        bottom = Math.max(bottom, items[i].getBoundingClientRect().bottom);
    return Math.max(0, Math.ceil(bottom - top));
}

// Writes a style only when it changes: an unchanged page then needs no new
// layout before the next measurement.
function setStyle(node, name, value) {
    if (node.style[name] !== value)
        node.style[name] = value;
}

// The notes' height depends on their own content and width only: while
// the pages are laid out, a page whose notes did not change keeps the
// height measured for them (every measurement forces a layout, and a page
// is measured after each node tried on it). Notes with images are measured
// each time: an image may change size once it has loaded.
function positionNotes(page) {
    if (page.ol.children.length) {
        setStyle(page.notes, 'display', 'block');
        var known = parking && page.measuredSig !== null && page.measuredSig === page.noteIdsSig;
        var h = known ? page.notesHeight : measureNotes(page);
        page.measuredSig = parking && !page.notesHaveImages ? page.noteIdsSig : null;
        page.notesHeight = h;
        setStyle(page.notes, 'top', Math.max(0, noteBottom - h) + 'px');
        setStyle(page.body, 'paddingBottom', (h + NOTES_GAP) + 'px');
    } else {
        setStyle(page.notes, 'display', 'none');
        setStyle(page.notes, 'top', '0px');
        setStyle(page.body, 'paddingBottom', '0px');
        page.notesHeight = 0;
        page.measuredSig = null;
    }
}

function syncNotes(page) {
    if (page.deferredNoteIds && page.deferredNoteIds.length) {
        page.ol.innerHTML = '';
        page.noteIdsSig = '';
        positionNotes(page);
        return;
    }
    var ids = page.explicitNoteIds || referencedIds(page);
    var sig = ids.join(',');
    if (sig !== page.noteIdsSig) {
        page.ol.innerHTML = '';
        for (var i = 0; i < ids.length; ++i) {
            var li = noteMap[ids[i]].cloneNode(true);
            li.removeAttribute('id');
            removeAll(li, '.pagebreak');
            removeAll(li, '.footnote-backref');
            var imgs = li.querySelectorAll('img');
            for (var k = 0; k < imgs.length; ++k)
                fitNoteImage(imgs[k]);
            li.setAttribute('value', ids[i].substring(3));
            page.ol.appendChild(li);
        }
        page.noteIdsSig = sig;
        page.notesHaveImages = !!page.ol.querySelector('img');
    }
    positionNotes(page);
}

// ---- fit tests ----

function contentBottom(page) {
    var top = page.body.getBoundingClientRect().top;
    var bottom = 0;
    for (var c = page.body.firstElementChild; c; c = c.nextElementSibling)
        bottom = Math.max(bottom, c.getBoundingClientRect().bottom - top);
    return bottom;
}

function bodyLimit(page) {
    if (page.notesHeight > 0)
        return Math.max(0, noteBottom - page.notesHeight + bodyNoteGapTolerance);
    return noteBottom - bodyBottomSafety + bodyHeightTolerance;
}

function remaining(page) { return bodyLimit(page) - contentBottom(page); }
function overflows(page, slack) { return contentBottom(page) > bodyLimit(page) + (slack || 0); }

function appendTo(page, node) {
    page.body.appendChild(node);
    syncNotes(page);
}

function takeOut(page, node) {
    if (node.parentNode)
        node.parentNode.removeChild(node);
    syncNotes(page);
}

// Whether candidate fits on the current page after what it holds.
function fitsHere(candidate, slack) {
    appendTo(current, candidate);
    var ok = !overflows(current, slack);
    takeOut(current, candidate);
    return ok;
}

function largestFitting(lo, hi, test) {
    var best = 0;
    while (lo <= hi) {
        var mid = (lo + hi) >> 1;
        if (test(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// ---- splitting ----

function shallow(node) { return node.cloneNode(false); }

function listStart(list) {
    var s = parseInt(list.getAttribute('start'), 10);
    return isNaN(s) ? 1 : s;
}

// A list item's rest on the next page carries no marker of its own.
function markContinuation(li) { li.style.listStyleType = 'none'; }

// A list's items are its element children: its LI elements and, in HTML
// that writes a nested list beside its item instead of inside it, those
// lists; both go with the part they stand in.
function splitList(list, fits) {
    var items = childElements(list);
    var n = items.length;
    if (n === 0)
        return null;
    var ordered = list.tagName === 'OL';
    var start = listStart(list);
    // the number the item at k shows: lists beside items take none
    function numberAt(k) {
        var count = 0;
        for (var i = 0; i < k; ++i)
            if (items[i].tagName === 'LI')
                ++count;
        return start + count;
    }
    function head(k, extra) {
        var h = shallow(list);
        for (var i = 0; i < k; ++i)
            h.appendChild(items[i].cloneNode(true));
        if (extra)
            h.appendChild(extra);
        return h;
    }
    function tail(k, first) {
        var t = shallow(list);
        if (first)
            t.appendChild(first);
        for (var i = first ? k + 1 : k; i < n; ++i)
            t.appendChild(items[i].cloneNode(true));
        if (ordered)
            t.setAttribute('start', String(numberAt(k)));
        return t;
    }
    var best = largestFitting(1, n - 1, function(k) { return fits(head(k)); });
    var next = items[best];
    if (next && !hasFootnoteRef(next)) {
        var part = isList(next)
            ? splitList(next, function(inner) { return fits(head(best, inner)); })
            : splitItem(next, function(itemHead) { return fits(head(best, itemHead)); });
        if (part) {
            if (!isList(next))
                markContinuation(part.tail);
            return {head: head(best, part.head), tail: tail(best, part.tail)};
        }
    }
    if (best >= 1)
        return {head: head(best), tail: tail(best)};
    return null;
}

function splitItem(li, fits) {
    var children = [];
    for (var c = li.firstChild; c; c = c.nextSibling)
        if (!isBlankText(c))
            children.push(c);
    if (children.length === 1 && isList(children[0])) {
        var inner = splitList(children[0], function(part) {
            var h = shallow(li);
            h.appendChild(part);
            return fits(h);
        });
        if (!inner)
            return null;
        var h = shallow(li), t = shallow(li);
        h.appendChild(inner.head);
        t.appendChild(inner.tail);
        return {head: h, tail: t};
    }
    if (children.length >= 2) {
        var all = [];
        for (var c2 = li.firstChild; c2; c2 = c2.nextSibling)
            all.push(c2);
        var build = function(from, to, extra) {
            var x = shallow(li);
            for (var i = from; i < to; ++i)
                x.appendChild(all[i].cloneNode(true));
            if (extra)
                x.appendChild(extra);
            return x;
        };
        var k = largestFitting(1, all.length - 1, function(m) { return fits(build(0, m)); });
        // the item's text fits and its nested list does not: that list is
        // split in turn, its head staying under the text
        var at = k;
        while (at >= 1 && at < all.length && isBlankText(all[at]))
            ++at;
        if (k >= 1 && at < all.length && isList(all[at])) {
            var sub = splitList(all[at], function(part) { return fits(build(0, at, part)); });
            if (sub) {
                var rest = build(at + 1, all.length);
                rest.insertBefore(sub.tail, rest.firstChild);
                return {head: build(0, at, sub.head), tail: rest};
            }
        }
        if (k >= 1 && isVisible(build(0, k)) && isVisible(build(k, all.length)))
            return {head: build(0, k), tail: build(k, all.length)};
    }
    return splitText(li, fits);
}

function splitTable(node, fits) {
    var table = node.tagName === 'TABLE' ? node : null;
    if (!table) {
        // a wrapper whose one content is the table
        var kids = [];
        for (var c = node.firstChild; c; c = c.nextSibling)
            if (!isBlankText(c))
                kids.push(c);
        if (kids.length !== 1 || kids[0].nodeType !== 1 || kids[0].tagName !== 'TABLE')
            return null;
        table = kids[0];
    }
    var rows = table.querySelectorAll('tr');
    if (rows.length < 2)
        return null;
    function part(from, to) {
        var t = shallow(table);
        var tbody = doc.createElement('tbody');
        for (var i = from; i < to; ++i)
            tbody.appendChild(rows[i].cloneNode(true));
        t.appendChild(tbody);
        if (table === node)
            return t;
        // the enclosing paragraph keeps the table's place
        var w = shallow(node);
        w.appendChild(t);
        return w;
    }
    var k = largestFitting(1, rows.length - 1, function(m) { return fits(part(0, m), TABLE_SLACK); });
    if (k < 1)
        return null;
    return {head: part(0, k), tail: part(k, rows.length)};
}

function splitMixed(node, fits) {
    var all = [];
    for (var c = node.firstChild; c; c = c.nextSibling)
        all.push(c);
    if (all.length < 2)
        return null;
    var build = function(from, to) {
        var x = shallow(node);
        for (var i = from; i < to; ++i)
            x.appendChild(all[i].cloneNode(true));
        return x;
    };
    var firstImage = -1;
    for (var i = 0; i < all.length; ++i) {
        if (all[i].nodeType === 1 && (all[i].tagName === 'IMG' || all[i].querySelector('img'))) {
            firstImage = i;
            break;
        }
    }
    var ok = function(k) {
        return k >= 1 && k < all.length && isVisible(build(0, k)) && isVisible(build(k, all.length));
    };
    if (firstImage >= 0) {
        var tries = [firstImage, firstImage + 1];
        for (var t = 0; t < tries.length; ++t)
            if (ok(tries[t]) && fits(build(0, tries[t])))
                return {head: build(0, tries[t]), tail: build(tries[t], all.length)};
        return null;
    }
    var k = largestFitting(1, all.length - 1, function(m) { return fits(build(0, m)); });
    // the head never ends in front of the atomic inline it belongs with
    while (k > 1 && isAtomic(all[k]))
        --k;
    return ok(k) ? {head: build(0, k), tail: build(k, all.length)} : null;
}

function splitContainer(node, fits) {
    var all = [];
    for (var c = node.firstChild; c; c = c.nextSibling)
        all.push(c);
    if (all.length < 2)
        return null;
    var build = function(from, to, extra) {
        var x = shallow(node);
        for (var i = from; i < to; ++i)
            x.appendChild(all[i].cloneNode(true));
        if (extra)
            x.appendChild(extra);
        return x;
    };
    var k = largestFitting(1, all.length - 1, function(m) { return fits(build(0, m)); });
    if (k >= 1 && all[k].nodeType === 1) {
        var inner = splitNode(all[k], function(part, slack) { return fits(build(0, k, part), slack); });
        if (inner) {
            var rest = shallow(node);
            rest.appendChild(inner.tail);
            for (var i = k + 1; i < all.length; ++i)
                rest.appendChild(all[i].cloneNode(true));
            return {head: build(0, k, inner.head), tail: rest};
        }
    }
    if (k >= 1 && isVisible(build(0, k)) && isVisible(build(k, all.length)))
        return {head: build(0, k), tail: build(k, all.length)};
    return null;
}

// The text nodes of a node in order with their starting offsets.
function textRuns(node) {
    var runs = [], offset = 0;
    var walker = doc.createTreeWalker(node, NodeFilter.SHOW_TEXT, null);
    for (var t = walker.nextNode(); t; t = walker.nextNode()) {
        runs.push({node: t, start: offset});
        offset += t.nodeValue.length;
    }
    return {runs: runs, length: offset};
}

function locate(info, pos) {
    for (var i = info.runs.length - 1; i >= 0; --i)
        if (info.runs[i].start <= pos)
            return {node: info.runs[i].node, offset: pos - info.runs[i].start};
    return null;
}

// A position inside an atomic inline moves to its nearer end.
function outOfAtomic(node, info, pos) {
    var atomics = node.querySelectorAll('.footnote-ref');
    for (var i = 0; i < atomics.length; ++i) {
        var inner = textRuns(atomics[i]);
        if (!inner.runs.length)
            continue;
        var first = inner.runs[0].node;
        var start = -1;
        for (var k = 0; k < info.runs.length; ++k)
            if (info.runs[k].node === first)
                start = info.runs[k].start;
        if (start < 0)
            continue;
        var end = start + inner.length;
        if (pos > start && pos < end)
            pos = pos - start < end - pos ? start : end;
    }
    return pos;
}

function cutText(node, info, from, to) {
    var range = doc.createRange();
    if (from <= 0) {
        range.setStart(node, 0);
    } else {
        var a = locate(info, from);
        range.setStart(a.node, a.offset);
    }
    if (to >= info.length) {
        range.setEnd(node, node.childNodes.length);
    } else {
        var b = locate(info, to);
        range.setEnd(b.node, b.offset);
    }
    var x = shallow(node);
    x.appendChild(range.cloneContents());
    return x;
}

var OPENING = /[\[（【《「『〈]/;
var NO_LINE_START = /[。！？?!，、；;：:,.）】》」』〉]/;
var IDEOGRAPH = /[\u3007\u3400-\u9fff\uf900-\ufaff]/;

function splitText(node, fits) {
    if (node.nodeType !== 1 || (node.tagName !== 'P' && node.tagName !== 'LI') || hasFootnoteRef(node) ||
        node.querySelector('img,table,pre,ul,ol,br'))
        return null;
    var info = textRuns(node);
    var text = '';
    for (var i = 0; i < info.runs.length; ++i)
        text += info.runs[i].node.nodeValue;
    var len = text.length;
    if (len < MIN_SPLIT_CHARS)
        return null;
    var pos = largestFitting(1, len - 1, function(p) {
        return fits(cutText(node, info, 0, outOfAtomic(node, info, p)));
    });
    if (pos < 1)
        return null;
    pos = outOfAtomic(node, info, pos);
    // back to just after white space, not too far
    var floor = Math.floor(pos * BREAK_LOOK_BACK);
    for (var b = pos; b > floor; --b) {
        if (/\s/.test(text.charAt(b - 1))) {
            pos = b;
            break;
        }
    }
    while (pos > 1 && OPENING.test(text.charAt(pos - 1)))
        --pos;
    if (NO_LINE_START.test(text.charAt(pos))) {
        var fwd = pos;
        while (fwd < len && NO_LINE_START.test(text.charAt(fwd)))
            ++fwd;
        if (fwd < len && fits(cutText(node, info, 0, fwd))) {
            pos = fwd;
        } else if (pos >= 2 && IDEOGRAPH.test(text.charAt(pos - 1)) && IDEOGRAPH.test(text.charAt(pos - 2))) {
            pos -= 2;
        } else {
            while (pos > 1 && NO_LINE_START.test(text.charAt(pos)))
                --pos;
        }
    }
    pos = outOfAtomic(node, info, pos);
    var least = Math.min(10, Math.max(3, Math.floor(len * 0.1)));
    var headText = text.substring(0, pos), tailText = text.substring(pos);
    if (headText.length < least || tailText.length < least || !/\S/.test(headText) || !/\S/.test(tailText))
        return null;
    return {head: cutText(node, info, 0, pos), tail: cutText(node, info, pos, len)};
}

// A code block by its lines (its text, lines joined by line feeds).
function splitCode(pre, fits) {
    var code = pre.childNodes.length === 1 && pre.firstChild.nodeType === 1 && pre.firstChild.tagName === 'CODE'
        ? pre.firstChild : null;
    var holder = code || pre;
    if (holder.querySelector('*'))
        return null;
    var lines = holder.textContent.split('\n');
    if (lines.length < 2)
        return null;
    function part(from, to) {
        var p = shallow(pre);
        var inner = code ? shallow(code) : p;
        inner.textContent = lines.slice(from, to).join('\n');
        if (code)
            p.appendChild(inner);
        return p;
    }
    var k = largestFitting(1, lines.length - 1, function(m) { return fits(part(0, m)); });
    if (k < 1)
        return null;
    return {head: part(0, k), tail: part(k, lines.length)};
}

function splitNode(node, fits) {
    if (node.nodeType !== 1 || node.classList.contains('footnotes'))
        return null;
    if (isList(node))
        return splitList(node, fits);
    if (node.tagName === 'PRE')
        return splitCode(node, fits);
    var t = splitTable(node, fits);
    if (t)
        return t;
    if (node.tagName === 'P' && node.querySelector('img,br,table'))
        return splitMixed(node, fits);
    if (node.tagName === 'P' || node.tagName === 'LI')
        return splitText(node, fits);
    return splitContainer(node, fits);
}

function splitNodeToFit(node) {
    if (hasFootnoteRef(node) && !(node.tagName === 'P' && node.querySelector('img,br,table')))
        return null;
    return splitNode(node, fitsHere);
}

// ---- placing ----

function placeSplit(parts) {
    appendTo(current, parts.head);
    source.splice(sourceIndex, 0, parts.tail);
    current = newPage();
}

function placeNode(node) {
    if (isBlank(node))
        return;
    if (isPageBreak(node)) {
        if (hasContent(current))
            current = newPage();
        return;
    }
    if (hasFootnoteRef(node) && hasContent(current) && remaining(current) < REF_MIN_REMAINING)
        current = newPage();
    appendTo(current, node);
    if (!overflows(current)) {
        if (isHeading(node) && current.body.childNodes.length > 1 && sourceIndex < source.length &&
            remaining(current) <= HEADING_MIN_REMAINING) {
            var next = source[sourceIndex];
            if (!isBlank(next) && !isPageBreak(next) && !fitsHere(next) && !splitNodeToFit(next)) {
                takeOut(current, node);
                current = newPage();
                appendTo(current, node);
            }
        }
        return;
    }
    takeOut(current, node);
    var parts = splitNodeToFit(node);
    if (parts) {
        placeSplit(parts);
        return;
    }
    if (!hasContent(current)) {
        appendTo(current, node); // nowhere better: it stays, overflowing
        return;
    }
    current = newPage();
    appendTo(current, node);
    if (overflows(current)) {
        takeOut(current, node);
        parts = splitNodeToFit(node);
        if (parts)
            placeSplit(parts);
        else
            appendTo(current, node);
    }
}

function placeRestSimply() {
    for (; sourceIndex < source.length; ++sourceIndex) {
        var node = source[sourceIndex];
        if (isBlank(node))
            continue;
        if (isPageBreak(node)) {
            if (hasContent(current))
                current = newPage();
            continue;
        }
        appendTo(current, node);
        if (overflows(current) && current.body.childNodes.length > 1) {
            takeOut(current, node);
            current = newPage();
            appendTo(current, node);
        }
    }
}

var schedule = (function() {
    if (typeof MessageChannel !== 'undefined') {
        var channel = new MessageChannel();
        var pending = null;
        channel.port1.onmessage = function() {
            var fn = pending;
            pending = null;
            fn();
        };
        return function(fn) {
            pending = fn;
            channel.port2.postMessage(0);
        };
    }
    return function(fn) { setTimeout(fn, 0); };
})();

function layoutSlice() {
    var began = Date.now();
    while (sourceIndex < source.length) {
        if (++steps > guard) {
            setStage('layout-guard');
            placeRestSimply();
            break;
        }
        placeNode(source[sourceIndex++]);
        if (Date.now() - began > SLICE_MS) {
            schedule(layoutSlice);
            return;
        }
    }
    finish();
}

// ---- finishing ----

function moveOverlappingNotes() {
    var count = pages.length;
    for (var i = 0; i < count; ++i) {
        var page = pages[i];
        if (page.inserted || page.explicitNoteIds || page.deferredNoteIds)
            continue;
        var ids = referencedIds(page);
        if (!ids.length)
            continue;
        syncNotes(page);
        var notesTop = Math.max(0, noteBottom - page.notesHeight);
        if (contentBottom(page) <= notesTop + bodyNoteGapTolerance)
            continue;
        var notesPage = newPage();
        notesPage.inserted = true;
        notesPage.explicitNoteIds = ids;
        pageRoot.insertBefore(notesPage.wrap, page.wrap.nextSibling);
        page.deferredNoteIds = ids;
        syncNotes(page);
        syncNotes(notesPage);
    }
}

function waitForImages(count) {
    var images = pageRoot.querySelectorAll('img');
    var all = true;
    for (var i = 0; i < images.length; ++i)
        if (!images[i].complete)
            all = false;
    if (all || count >= IMAGE_WAITS) {
        moveOverlappingNotes();
        for (var k = 0; k < pages.length; ++k)
            syncNotes(pages[k]);
        markReady();
        return;
    }
    window.__lumraPdfPageImageWaits = count + 1;
    setTimeout(function() { waitForImages(count + 1); }, IMAGE_WAIT_MS);
}

function finish() {
    setStage('post-layout');
    parking = false;
    pageRoot.insertBefore(finishedPages, current.wrap);
    syncNotes(current);
    if (!hasContent(current) && pages.length > 1) {
        current.wrap.parentNode.removeChild(current.wrap);
        pages.pop();
    }
    setStage('finish-images');
    var swapped = doc.querySelectorAll('img[data-lumra-pdf-image-id]');
    for (var i = 0; i < swapped.length; ++i) {
        var src = imageSources[swapped[i].getAttribute('data-lumra-pdf-image-id')];
        if (src !== undefined)
            swapped[i].setAttribute('src', src);
        swapped[i].removeAttribute('data-lumra-pdf-image-id');
    }
    waitForImages(0);
}

// ---- the run ----

var pageRoot = null;

function run() {
    setStage('run-start');
    pageRoot = doc.querySelector('.page');
    var footnotes = pageRoot ? pageRoot.querySelector('section.footnotes') : null;
    if (!pageRoot || !footnotes) {
        setStage('no-footnotes');
        markReady();
        return;
    }
    for (var t = pageRoot.parentNode; t && t !== doc.body; t = t.parentNode) {
        if (t.tagName === 'TABLE') {
            t.parentNode.insertBefore(pageRoot, t);
            t.parentNode.removeChild(t);
            break;
        }
    }
    if (!doc.querySelector('.footnote-ref a[href^="#fn-"]')) {
        setStage('no-refs');
        markReady();
        return;
    }
    var items = footnotes.querySelectorAll('li[id]');
    for (var i = 0; i < items.length; ++i)
        noteMap[items[i].id] = items[i];
    var images = pageRoot.querySelectorAll('img');
    for (var k = 0; k < images.length; ++k) {
        var id = 'img_' + (k + 1);
        images[k].setAttribute('data-lumra-pdf-image-id', id);
        imageSources[id] = images[k].getAttribute('src');
        images[k].setAttribute('src', BLANK_GIF);
    }

    setStage('collect-source');
    while (pageRoot.firstChild) {
        var node = pageRoot.firstChild;
        pageRoot.removeChild(node);
        if (node === footnotes)
            continue;
        if (node.nodeType === 1)
            removeAll(node, '.pagebreak');
        if (keepEmptyLines && node.nodeType === 1 && node.tagName === 'P' && !hasText(node) && !holdsObject(node)) {
            node.setAttribute('data-lumra-empty-line', '1');
            node.innerHTML = '&nbsp;';
            node.style.minHeight = '1em';
        }
        if (isBlankElement(node))
            continue;
        source.push(node);
    }
    pageRoot.classList.add('lumra-pdf-footnote-layout');
    parking = true;
    current = newPage();
    guard = Math.max(1000, source.length * 30 + 200);
    setStage('layout-pages');
    schedule(layoutSlice);
}

function start() {
    setStage('start');
    run();
}

setStage('script-loaded');
if (doc.body || doc.readyState === 'complete' || doc.readyState === 'interactive')
    start();
else
    doc.addEventListener('DOMContentLoaded', start);
