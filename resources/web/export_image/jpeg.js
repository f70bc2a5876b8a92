// A baseline JPEG writer that takes its picture in bands of rows, so that a
// tall image is encoded without ever holding all of its pixels: the page
// draws one band, hands its RGBA rows here and draws the next into the same
// small canvas. The output matches what the engine's own encoder writes for
// a canvas: quality scaled from the standard tables, chroma averaged over
// 2 x 2 pixels, the standard Huffman tables.
//
//   var w = new LumraJpegWriter(width, height, 92);
//   w.addRows(imageData.data, rows);   // any number of rows, top to bottom
//   var bytes = w.finish();            // Uint8Array, once all rows were added
//
// A band may also come as a JPEG the engine wrote for it (canvas.toBlob at
// the same quality): w.addJpeg(bytes, rows) takes its coded blocks as they
// are and only codes them again with this writer's Huffman tables, so that
// the pixels need not be read back into the page and transformed here, the
// slow part. Every band but the last is then a whole number of rows of
// 16 x 16 blocks. A band coded otherwise (other quantisation or sampling, a
// progressive or restarted scan) throws an Error whose `unjoinable` is
// true: the caller writes the rows instead.
(function (root) {
  'use strict';

  // Position in the block of the k-th coefficient in zig-zag order.
  var ZIGZAG = new Uint8Array([
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]);

  var LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99];
  var CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99];

  // Huffman tables: how many codes of each length 1..16, then the symbols.
  var DC_LUMA_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0];
  var DC_CHROMA_BITS = [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0];
  var DC_VALUES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
  var AC_LUMA_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d];
  var AC_LUMA_VALUES = [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa];
  var AC_CHROMA_BITS = [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77];
  var AC_CHROMA_VALUES = [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa];

  // Code and length per symbol (symbol s at s and 256 + s).
  function huffmanCodes(bits, values) {
    var out = new Uint32Array(512);
    var code = 0, k = 0;
    for (var len = 1; len <= 16; ++len) {
      for (var i = 0; i < bits[len - 1]; ++i) {
        out[values[k]] = code;
        out[256 + values[k]] = len;
        ++code;
        ++k;
      }
      code <<= 1;
    }
    return out;
  }
  var DC_LUMA = huffmanCodes(DC_LUMA_BITS, DC_VALUES);
  var DC_CHROMA = huffmanCodes(DC_CHROMA_BITS, DC_VALUES);
  var AC_LUMA = huffmanCodes(AC_LUMA_BITS, AC_LUMA_VALUES);
  var AC_CHROMA = huffmanCodes(AC_CHROMA_BITS, AC_CHROMA_VALUES);

  function scaledTable(base, quality) {
    var q = Math.min(100, Math.max(1, quality | 0));
    var scale = q < 50 ? Math.floor(5000 / q) : 200 - q * 2;
    var out = new Uint8Array(64);
    for (var i = 0; i < 64; ++i) out[i] = Math.min(255, Math.max(1, Math.floor((base[i] * scale + 50) / 100)));
    return out;
  }

  // The divisors with the scaling of the fast float transform folded in.
  var AAN = [1.0, 1.387039845, 1.306562965, 1.175875602, 1.0, 0.785694958, 0.541196100, 0.275899379];
  function divisors(table) {
    var out = new Float32Array(64);
    for (var r = 0; r < 8; ++r)
      for (var c = 0; c < 8; ++c) out[r * 8 + c] = 1 / (table[r * 8 + c] * AAN[r] * AAN[c] * 8);
    return out;
  }

  // One pass of the fast float DCT over the 8 values of d at o, o + step, ...
  function pass(d, o, step) {
    var t0 = d[o] + d[o + 7 * step], t7 = d[o] - d[o + 7 * step];
    var t1 = d[o + step] + d[o + 6 * step], t6 = d[o + step] - d[o + 6 * step];
    var t2 = d[o + 2 * step] + d[o + 5 * step], t5 = d[o + 2 * step] - d[o + 5 * step];
    var t3 = d[o + 3 * step] + d[o + 4 * step], t4 = d[o + 3 * step] - d[o + 4 * step];
    var t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[o] = t10 + t11;
    d[o + 4 * step] = t10 - t11;
    var z1 = (t12 + t13) * 0.707106781;
    d[o + 2 * step] = t13 + z1;
    d[o + 6 * step] = t13 - z1;
    t10 = t4 + t5; t11 = t5 + t6; t12 = t6 + t7;
    var z5 = (t10 - t12) * 0.382683433;
    var z2 = 0.541196100 * t10 + z5, z4 = 1.306562965 * t12 + z5, z3 = t11 * 0.707106781;
    var z11 = t7 + z3, z13 = t7 - z3;
    d[o + 5 * step] = z13 + z2;
    d[o + 3 * step] = z13 - z2;
    d[o + step] = z11 + z4;
    d[o + 7 * step] = z11 - z4;
  }

  // Forward DCT of one 8 x 8 block in place (rows, then columns), then
  // quantised into out.
  function transform(d, div, out) {
    var i;
    for (i = 0; i < 64; i += 8) pass(d, i, 1);
    for (i = 0; i < 8; ++i) pass(d, i, 8);
    for (i = 0; i < 64; ++i) {
      var v = d[i] * div[i];
      out[i] = v < 0 ? -Math.floor(0.5 - v) : Math.floor(v + 0.5);
    }
  }

  function LumraJpegWriter(width, height, quality) {
    if (!(width > 0 && height > 0 && width <= 65535 && height <= 65535))
      throw new Error('a JPEG image is 1 to 65,535 pixels wide and high');
    this.width = width;
    this.height = height;
    var lq = scaledTable(LUMA_Q, quality), cq = scaledTable(CHROMA_Q, quality);
    this.lumaDiv = divisors(lq);
    this.chromaDiv = divisors(cq);
    this.bytes = new Uint8Array(1 << 20);
    this.length = 0;
    this.bitBuffer = 0;
    this.bitCount = 0;
    this.dc = [0, 0, 0];
    this.added = 0;
    // The row of 16 x 16 blocks being filled, as Y, Cb and Cr planes.
    this.mcuWidth = Math.ceil(width / 16) * 16;
    this.rows = new Float32Array(this.mcuWidth * 16 * 3);
    this.filled = 0;
    this.block = new Float32Array(64);
    this.coef = new Int32Array(64);
    this.header(lq, cq);
    this.quant = [lq, cq];
  }

  var P = LumraJpegWriter.prototype;

  P.reserve = function (n) {
    if (this.length + n <= this.bytes.length) return;
    var grown = new Uint8Array(Math.max(this.bytes.length * 2, this.length + n));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  };
  P.byte = function (b) { this.reserve(1); this.bytes[this.length++] = b; };
  P.word = function (w) { this.byte(w >> 8); this.byte(w & 255); };

  P.header = function (lq, cq) {
    var k, i;
    this.word(0xffd8);
    // JFIF, 1:1 pixel aspect.
    this.word(0xffe0); this.word(16);
    [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0].forEach(this.byte, this);
    this.word(0xffdb); this.word(132);
    this.byte(0); for (k = 0; k < 64; ++k) this.byte(lq[ZIGZAG[k]]);
    this.byte(1); for (k = 0; k < 64; ++k) this.byte(cq[ZIGZAG[k]]);
    this.word(0xffc0); this.word(17); this.byte(8);
    this.word(this.height); this.word(this.width); this.byte(3);
    this.byte(1); this.byte(0x22); this.byte(0);
    this.byte(2); this.byte(0x11); this.byte(1);
    this.byte(3); this.byte(0x11); this.byte(1);
    var tables = [[0x00, DC_LUMA_BITS, DC_VALUES], [0x10, AC_LUMA_BITS, AC_LUMA_VALUES],
                  [0x01, DC_CHROMA_BITS, DC_VALUES], [0x11, AC_CHROMA_BITS, AC_CHROMA_VALUES]];
    var size = 2;
    tables.forEach(function (t) { size += 17 + t[2].length; });
    this.word(0xffc4); this.word(size);
    for (i = 0; i < tables.length; ++i) {
      this.byte(tables[i][0]);
      tables[i][1].forEach(this.byte, this);
      tables[i][2].forEach(this.byte, this);
    }
    this.word(0xffda); this.word(12); this.byte(3);
    this.byte(1); this.byte(0x00);
    this.byte(2); this.byte(0x11);
    this.byte(3); this.byte(0x11);
    this.byte(0); this.byte(63); this.byte(0);
  };

  // Appends len bits of code, a 0 byte after every 0xff.
  P.bits = function (code, len) {
    var buffer = (this.bitBuffer << len) | (code & ((1 << len) - 1));
    var count = this.bitCount + len;
    if (count >= 8) {
      this.reserve(8);
      var bytes = this.bytes;
      while (count >= 8) {
        count -= 8;
        var b = (buffer >> count) & 255;
        bytes[this.length++] = b;
        if (b === 255) bytes[this.length++] = 0;
      }
      buffer &= (1 << count) - 1;
    }
    this.bitBuffer = buffer;
    this.bitCount = count;
  };

  P.encodeBlock = function (component, div, dcTable, acTable) {
    var coef = this.coef;
    transform(this.block, div, coef);
    var diff = coef[0] - this.dc[component];
    this.dc[component] = coef[0];
    var mag = diff < 0 ? -diff : diff;
    var size = mag ? 32 - Math.clz32(mag) : 0;
    this.bits(dcTable[size], dcTable[256 + size]);
    if (size) this.bits(diff < 0 ? diff - 1 : diff, size);
    var run = 0;
    for (var k = 1; k < 64; ++k) {
      var v = coef[ZIGZAG[k]];
      if (v === 0) { ++run; continue; }
      while (run > 15) { this.bits(acTable[0xf0], acTable[256 + 0xf0]); run -= 16; }
      mag = v < 0 ? -v : v;
      size = 32 - Math.clz32(mag);
      var symbol = (run << 4) | size;
      this.bits(acTable[symbol], acTable[256 + symbol]);
      this.bits(v < 0 ? v - 1 : v, size);
      run = 0;
    }
    if (run) this.bits(acTable[0], acTable[256]);
  };

  // Codes the 16 rows held: per 16 x 16 pixels four luma blocks, then one
  // Cb and one Cr block of the 2 x 2 averages.
  P.flushRows = function () {
    var band = this.rows, w = this.mcuWidth, plane = w * 16, block = this.block;
    var last = this.filled - 1, r, p, x, by, bx, yy, xx;
    // Rows past the picture's bottom repeat its last row.
    for (r = this.filled; r < 16; ++r)
      for (p = 0; p < 3; ++p) band.copyWithin(p * plane + r * w, p * plane + last * w, p * plane + (last + 1) * w);
    for (x = 0; x < w; x += 16) {
      for (by = 0; by < 16; by += 8) {
        for (bx = 0; bx < 16; bx += 8) {
          for (yy = 0; yy < 8; ++yy) {
            var src = (by + yy) * w + x + bx;
            for (xx = 0; xx < 8; ++xx) block[yy * 8 + xx] = band[src + xx] - 128;
          }
          this.encodeBlock(0, this.lumaDiv, DC_LUMA, AC_LUMA);
        }
      }
      for (var c = 1; c <= 2; ++c) {
        var base = c * plane;
        for (yy = 0; yy < 8; ++yy) {
          var top = base + yy * 2 * w + x;
          for (xx = 0; xx < 8; ++xx) {
            var i = top + xx * 2;
            block[yy * 8 + xx] = (band[i] + band[i + 1] + band[i + w] + band[i + w + 1]) * 0.25 - 128;
          }
        }
        this.encodeBlock(c, this.chromaDiv, DC_CHROMA, AC_CHROMA);
      }
    }
    this.filled = 0;
  };

  // rgba: the next rows' pixels as RGBA bytes (an ImageData's data).
  P.addRows = function (rgba, count) {
    if (this.added + count > this.height) throw new Error('more rows than the image holds');
    var w = this.width, mw = this.mcuWidth, plane = mw * 16, band = this.rows;
    for (var r = 0; r < count; ++r) {
      var dst = this.filled * mw, src = r * w * 4;
      for (var x = 0; x < w; ++x, src += 4, ++dst) {
        var R = rgba[src], G = rgba[src + 1], B = rgba[src + 2];
        band[dst] = 0.299 * R + 0.587 * G + 0.114 * B;
        band[plane + dst] = -0.168735892 * R - 0.331264108 * G + 0.5 * B + 128;
        band[2 * plane + dst] = 0.5 * R - 0.418687589 * G - 0.081312411 * B + 128;
      }
      // Columns past the right edge repeat the last column.
      for (var p = 0; p < 3; ++p)
        band.fill(band[p * plane + dst - 1], p * plane + dst, p * plane + this.filled * mw + mw);
      ++this.added;
      if (++this.filled === 16) this.flushRows();
    }
  };

  // ---- bands the engine coded -----------------------------------------------

  function unjoinable(why) {
    var e = new Error('the band\'s JPEG cannot be joined: ' + why);
    e.unjoinable = true;
    return e;
  }

  // A Huffman table as a lookup of the next 16 bits: symbol | length << 8
  // (length 0: no code starts so).
  function huffmanLookup(counts, symbols) {
    var out = new Uint16Array(65536);
    var code = 0, k = 0;
    for (var len = 1; len <= 16; ++len) {
      for (var i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
        if (k >= symbols.length) throw unjoinable('a short Huffman table');
        var first = code << (16 - len);
        out.fill(symbols[k] | (len << 8), first, first + (1 << (16 - len)));
      }
      code <<= 1;
    }
    return out;
  }

  // The parts of a baseline JPEG this writer needs: its size, quantisation
  // tables (zig-zag order, by id), components with their sampling, the
  // scan's components with their Huffman lookups, and the coded data.
  function readJpeg(bytes) {
    var n = bytes.length;
    if (n < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) throw unjoinable('no JPEG start');
    if (bytes[n - 2] !== 0xff || bytes[n - 1] !== 0xd9) throw unjoinable('no JPEG end');
    var out = { quant: [], dc: [], ac: [], components: null, scan: null };
    var i = 2;
    for (;;) {
      if (i + 4 > n || bytes[i] !== 0xff) throw unjoinable('a broken segment');
      var marker = bytes[i + 1];
      var end = i + 2 + ((bytes[i + 2] << 8) | bytes[i + 3]);
      if (end > n || end < i + 4) throw unjoinable('a segment past the end');
      var at = i + 4, c;
      if (marker === 0xdb) {
        for (; at < end; at += 65) {
          if (bytes[at] >> 4) throw unjoinable('16-bit quantisation');
          out.quant[bytes[at] & 15] = bytes.subarray(at + 1, at + 65);
        }
      } else if (marker === 0xc4) {
        while (at < end) {
          var counts = bytes.subarray(at + 1, at + 17), total = 0;
          for (c = 0; c < 16; ++c) total += counts[c];
          var lookup = huffmanLookup(counts, bytes.subarray(at + 17, Math.min(end, at + 17 + total)));
          (bytes[at] >> 4 ? out.ac : out.dc)[bytes[at] & 15] = lookup;
          at += 17 + total;
        }
      } else if (marker === 0xc0) {
        out.height = (bytes[at + 1] << 8) | bytes[at + 2];
        out.width = (bytes[at + 3] << 8) | bytes[at + 4];
        out.components = [];
        for (c = 0; c < bytes[at + 5]; ++c)
          out.components.push({ id: bytes[at + 6 + c * 3], sampling: bytes[at + 7 + c * 3], quant: bytes[at + 8 + c * 3] });
      } else if (marker === 0xdd) {
        throw unjoinable('restart markers');
      } else if (marker >= 0xc1 && marker <= 0xcf && marker !== 0xc8 && marker !== 0xcc) {
        throw unjoinable('not a baseline JPEG');
      } else if (marker === 0xda) {
        out.scan = [];
        for (c = 0; c < bytes[at]; ++c)
          out.scan.push({ id: bytes[at + 1 + c * 2], dc: out.dc[bytes[at + 2 + c * 2] >> 4],
                          ac: out.ac[bytes[at + 2 + c * 2] & 15] });
        out.data = bytes.subarray(end, n - 2);
        return out;
      }
      i = end;
    }
  }

  // Takes the next rows as the engine coded them: each block's symbols read
  // with the band's own Huffman tables and written with this writer's, its
  // colour average predicted across the bands as in one picture.
  P.addJpeg = function (bytes, rows) {
    if (this.filled || this.added % 16) throw unjoinable('rows of a band before it end inside a block row');
    if (this.added + rows > this.height) throw new Error('more rows than the image holds');
    var band = readJpeg(bytes);
    if (band.width !== this.width || band.height !== rows) throw unjoinable('a band of another size');
    var comps = band.components, scan = band.scan;
    if (!comps || comps.length !== 3 || !scan || scan.length !== 3) throw unjoinable('not three colour components');
    for (var c = 0; c < 3; ++c) {
      if (comps[c].id !== c + 1 || scan[c].id !== c + 1 || comps[c].sampling !== (c ? 0x11 : 0x22))
        throw unjoinable('another sampling');
      var own = this.quant[c ? 1 : 0], theirs = band.quant[comps[c].quant];
      if (!theirs) throw unjoinable('a missing quantisation table');
      for (var k = 0; k < 64; ++k)
        if (theirs[k] !== own[ZIGZAG[k]]) throw unjoinable('another quality');
      if (!scan[c].dc || !scan[c].ac) throw unjoinable('a missing Huffman table');
    }
    var data = band.data, length = data.length, p = 0, buffer = 0, count = 0;
    var dc = [0, 0, 0], tablesDc = [DC_LUMA, DC_CHROMA, DC_CHROMA], tablesAc = [AC_LUMA, AC_CHROMA, AC_CHROMA];
    // At least 16 bits in the buffer; past the data, zeros (a code needing
    // them is a broken band).
    function fill() {
      while (count <= 24) {
        var b = 0;
        if (p < length) {
          b = data[p++];
          if (b === 0xff) {
            if (data[p] !== 0) throw unjoinable('a marker inside the coded data');
            ++p;
          }
        }
        buffer = ((buffer << 8) | b) >>> 0;
        count += 8;
      }
    }
    function take(len) {
      fill();
      count -= len;
      var v = (buffer >>> count) & ((1 << len) - 1);
      buffer &= (1 << count) - 1;
      return v;
    }
    function symbol(lookup) {
      fill();
      var e = lookup[(buffer >>> (count - 16)) & 0xffff];
      if (!(e >> 8)) throw unjoinable('a code no table holds');
      count -= e >> 8;
      buffer &= (1 << count) - 1;
      return e & 255;
    }
    // The writer's state in locals while the band is coded again: a call
    // per code through the object's own bit writer costs twice the time.
    var out = this.bytes, at = this.length, acc = this.bitBuffer, held = this.bitCount;
    function put(code, len) {
      acc = (acc << len) | (code & ((1 << len) - 1));
      held += len;
      while (held >= 8) {
        held -= 8;
        var byte = (acc >> held) & 255;
        out[at++] = byte;
        if (byte === 255) out[at++] = 0;
      }
      acc &= (1 << held) - 1;
    }
    var blocks = Math.ceil(this.width / 16) * Math.ceil(rows / 16), own = this.dc;
    for (var m = 0; m < blocks; ++m) {
      // Room for one row of blocks' worst case: six blocks of 64 codes of
      // 26 bits, each byte possibly stuffed.
      if (at + 4096 > out.length) {
        this.length = at;
        this.reserve(4096);
        out = this.bytes;
      }
      for (c = 0; c < 3; ++c) {
        var dcTable = tablesDc[c], ac = tablesAc[c], theirDc = scan[c].dc, theirAc = scan[c].ac;
        for (var b = c ? 1 : 4; b > 0; --b) {
          var s = symbol(theirDc), diff = 0;
          if (s) {
            diff = take(s);
            if (diff < 1 << (s - 1)) diff -= (1 << s) - 1;
          }
          dc[c] += diff;
          var d = dc[c] - own[c];
          own[c] = dc[c];
          var mag = d < 0 ? -d : d, size = mag ? 32 - Math.clz32(mag) : 0;
          put(dcTable[size], dcTable[256 + size]);
          if (size) put(d < 0 ? d - 1 : d, size);
          for (var kk = 1; kk < 64;) {
            var rs = symbol(theirAc);
            put(ac[rs], ac[256 + rs]);
            var extra = rs & 15;
            if (!extra) {
              if (rs !== 0xf0) break;
              kk += 16;
              continue;
            }
            put(take(extra), extra);
            kk += (rs >> 4) + 1;
          }
        }
      }
    }
    this.length = at;
    this.bitBuffer = acc;
    this.bitCount = held;
    this.added += rows;
  };

  // The file's bytes written so far, handed over: the file is then these,
  // those of later calls and finish's.
  P.take = function () {
    var out = this.bytes.slice(0, this.length);
    this.length = 0;
    return out;
  };

  // The file, once every row was added (its bytes after those taken).
  P.finish = function () {
    if (this.added !== this.height) throw new Error('the image lacks rows');
    if (this.filled) this.flushRows();
    // The last byte is filled with ones.
    if (this.bitCount) this.bits(0x7f, 8 - this.bitCount);
    this.word(0xffd9);
    var out = this.bytes.subarray(0, this.length);
    this.bytes = null;
    this.rows = null;
    return out;
  };

  root.LumraJpegWriter = LumraJpegWriter;
})(typeof window !== 'undefined' ? window : globalThis);
