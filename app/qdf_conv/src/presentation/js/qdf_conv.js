/*
 * Draws the converter's presentation model into a PPTX file with PptxGenJS.
 *
 * Qdf2Conv.generate(presentation, images) takes the model object (slides with
 * their size in inches, an optional background and the shape objects; the
 * document options) and resolves to the PPTX file as a Uint8Array. A
 * background or image is a data URI, or the name of one of the images: an
 * object of Uint8Arrays (PNG files) by name, which go into the archive as
 * they are, without Base64 on the way.
 * Qdf2Conv.encodeBase64(bytes) gives the standard Base64 of a byte array.
 * Log messages go to the host over the "jslog" channel.
 */
var Qdf2Conv = (function (global) {
  'use strict';

  var LAYOUT_NAME = 'QDF2';

  // Outline end caps and corner joins by their model names; PptxGenJS writes
  // neither, so they are added to each slide's XML as it is stored.
  var CAP_VALUES = { rnd: 'rnd', sq: 'sq', flat: 'flat' };
  var JOIN_ELEMENTS = { round: '<a:round/>', bevel: '<a:bevel/>', miter: '<a:miter lim="800000"/>' };

  function log(level, message, data) {
    if (typeof global.sendMessage === 'function') {
      global.sendMessage('jslog', JSON.stringify({ level: level, message: message, data: data || null }));
    }
  }

  function isFiniteNumber(value) {
    return typeof value === 'number' && isFinite(value);
  }

  // Transparency in percent, kept within what the file format can store.
  function clampTransparency(value) {
    if (!isFiniteNumber(value)) return 0;
    return Math.min(100, Math.max(0, value));
  }

  // Degrees clockwise, within [0, 360).
  function normalizedRotation(value) {
    if (!isFiniteNumber(value)) return 0;
    var turned = value % 360;
    return turned < 0 ? turned + 360 : turned;
  }

  function boxOptions(object, name) {
    return {
      x: object.x,
      y: object.y,
      w: object.w,
      h: object.h,
      rotate: normalizedRotation(object.rotate),
      objectName: name
    };
  }

  function hasVisibleOutline(line) {
    return line && isFiniteNumber(line.width) && line.width > 0;
  }

  function lineOptions(line) {
    return {
      color: line.color,
      width: line.width,
      transparency: clampTransparency(line.transparency),
      dashType: line.dashType || 'solid',
      beginArrowType: line.beginArrowType || 'none',
      endArrowType: line.endArrowType || 'none'
    };
  }

  function fillOptions(fill) {
    if (!fill) return undefined;
    return { type: 'solid', color: fill.color, transparency: clampTransparency(fill.transparency) };
  }

  var SHAPE_NAMES = {
    rectangle: 'Rectangle',
    oval: 'Oval',
    line: 'Line',
    triangle: 'Triangle',
    freeform: 'Freeform',
    image: 'Image'
  };

  // Adds one object to the slide; returns how its outline must be finished
  // in the slide XML, or null when there is nothing to finish.
  function drawObject(pptx, slide, object, index, imageData) {
    var name = (SHAPE_NAMES[object.type] || 'Shape') + ' ' + (index + 1);
    var options = boxOptions(object, name);

    if (object.type === 'image') {
      options.data = imageData(object.data);
      options.transparency = clampTransparency(object.transparency);
      slide.addImage(options);
      return null;
    }

    var shape;
    switch (object.type) {
      case 'rectangle':
        shape = pptx.ShapeType.rect;
        break;
      case 'oval':
        shape = pptx.ShapeType.ellipse;
        break;
      case 'line':
        shape = pptx.ShapeType.line;
        options.flipH = !!object.flipH;
        options.flipV = !!object.flipV;
        break;
      case 'triangle':
      case 'freeform':
        if (!object.points || object.points.length < 2) {
          log('debug', 'Outline with fewer than two points left out.', { type: object.type });
          return null;
        }
        shape = pptx.ShapeType.custGeom;
        options.points = object.points.map(function (point) {
          return { x: point.x, y: point.y };
        });
        if (object.type === 'triangle') options.points.push({ close: true });
        break;
      default:
        log('warn', 'Unknown object type left out.', { type: String(object.type) });
        return null;
    }

    var visible = hasVisibleOutline(object.line);
    if (visible) options.line = lineOptions(object.line);
    var fill = fillOptions(object.fill);
    if (fill) options.fill = fill;
    slide.addShape(shape, options);

    if (!visible) return { name: name, noLine: true };
    return {
      name: name,
      cap: CAP_VALUES[object.line.lineCapType] || 'flat',
      join: JOIN_ELEMENTS[object.line.lineJoinType] || JOIN_ELEMENTS.miter
    };
  }

  var BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var BASE64_CODES = BASE64_ALPHABET.split('').map(function (c) { return c.charCodeAt(0); });
  var PAD = '='.charCodeAt(0);
  // Bytes per piece: a multiple of three, so only the last piece is padded.
  var BASE64_PIECE = 24576;

  // Standard Base64 of a byte array, built piece by piece: encoding the
  // archive this way needs a fraction of the memory of encoding a binary
  // string of it.
  function base64FromBytes(bytes) {
    var pieces = [];
    for (var offset = 0; offset < bytes.length; offset += BASE64_PIECE) {
      var end = Math.min(offset + BASE64_PIECE, bytes.length);
      var codes = new Array(Math.ceil((end - offset) / 3) * 4);
      var k = 0;
      for (var i = offset; i < end; i += 3) {
        var b0 = bytes[i];
        var b1 = i + 1 < end ? bytes[i + 1] : 0;
        var b2 = i + 2 < end ? bytes[i + 2] : 0;
        codes[k++] = BASE64_CODES[b0 >> 2];
        codes[k++] = BASE64_CODES[((b0 & 3) << 4) | (b1 >> 4)];
        codes[k++] = i + 1 < end ? BASE64_CODES[((b1 & 15) << 2) | (b2 >> 6)] : PAD;
        codes[k++] = i + 2 < end ? BASE64_CODES[b2 & 63] : PAD;
      }
      pieces.push(String.fromCharCode.apply(null, codes));
    }
    return pieces.join('');
  }

  function escapeAttribute(text) {
    return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  // Gives each listed shape of one slide's XML its end caps and joins, or an
  // explicitly empty outline.
  function finishOutlines(xml, outlines) {
    if (!outlines || outlines.length === 0) return xml;
    var byName = {};
    outlines.forEach(function (outline) {
      byName['name="' + escapeAttribute(outline.name) + '"'] = outline;
    });
    return xml.replace(/<p:sp>[\s\S]*?<\/p:sp>/g, function (shapeXml) {
      var nameMatch = /name="[^"]*"/.exec(shapeXml);
      var outline = nameMatch ? byName[nameMatch[0]] : undefined;
      if (!outline) return shapeXml;
      if (outline.noLine) {
        return shapeXml.replace(/<a:ln\b[^>]*\/>|<a:ln\b[^>]*>[\s\S]*?<\/a:ln>/, '<a:ln><a:noFill/></a:ln>');
      }
      return shapeXml.replace(/<a:ln\b([^>]*)>([\s\S]*?)<\/a:ln>/, function (all, attributes, body) {
        var dashEnd = body.indexOf('<a:headEnd');
        if (dashEnd < 0) dashEnd = body.indexOf('<a:tailEnd');
        if (dashEnd < 0) dashEnd = body.length;
        return '<a:ln' + attributes + ' cap="' + outline.cap + '">' + body.slice(0, dashEnd) + outline.join +
          body.slice(dashEnd) + '</a:ln>';
      });
    });
  }

  function applyDocumentOptions(pptx, options) {
    options = options || {};
    pptx.title = options.title || '';
    pptx.subject = options.subject || '';
    pptx.author = options.author || '';
    pptx.company = options.company || '';
    // The revision must be a whole number for presentation programs to open
    // the file; an empty one keeps the library's "1".
    if (typeof options.revision === 'string' && /^[0-9]+$/.test(options.revision)) {
      pptx.revision = options.revision;
    }
  }

  function generate(presentation, images) {
    if (!presentation || !Array.isArray(presentation.slides)) {
      throw new TypeError('Qdf2Conv.generate: the presentation has no slide list');
    }
    var pptx = new PptxGenJS();
    applyDocumentOptions(pptx, presentation.options);

    // PptxGenJS takes pictures as Base64 text. A named image is placed from a
    // short stand-in text instead, and its bytes take the stand-in's place
    // when the archive entry is stored.
    var imagesByStandIn = {};
    var standIns = 0;
    function imageData(reference) {
      if (!images || typeof reference !== 'string' || !Object.prototype.hasOwnProperty.call(images, reference)) {
        return reference;
      }
      var standIn = 'qdf2image' + (++standIns) + 'x';
      imagesByStandIn[standIn] = images[reference];
      return 'data:image/png;base64,' + standIn;
    }

    var slides = presentation.slides;
    if (slides.length > 0) {
      pptx.defineLayout({ name: LAYOUT_NAME, width: slides[0].width, height: slides[0].height });
      pptx.layout = LAYOUT_NAME;
    }

    var outlinesBySlide = slides.map(function (slideModel) {
      var slide = pptx.addSlide();
      if (slideModel.background) {
        slide.background = { data: imageData(slideModel.background) };
      }
      var outlines = [];
      (slideModel.objects || []).forEach(function (object, index) {
        var outline = drawObject(pptx, slide, object, index, imageData);
        if (outline) outlines.push(outline);
      });
      return outlines;
    });
    log('debug', 'Slides drawn.', { slides: slides.length });

    // Slide XML is finished on its way into the archive, and named images
    // replace their stand-ins there: PNG data is compressed already, so it is
    // stored as it is.
    var zipPrototype = global.JSZip.prototype;
    var storeFile = zipPrototype.file;
    zipPrototype.file = function (name, data, options) {
      if (typeof data === 'string' && options && options.base64 &&
          Object.prototype.hasOwnProperty.call(imagesByStandIn, data)) {
        return storeFile.call(this, name, imagesByStandIn[data], { binary: true, compression: 'STORE' });
      }
      var match = typeof name === 'string' && typeof data === 'string' ? /^ppt\/slides\/slide(\d+)\.xml$/.exec(name) : null;
      if (match) {
        var args = Array.prototype.slice.call(arguments);
        args[1] = finishOutlines(data, outlinesBySlide[Number(match[1]) - 1]);
        return storeFile.apply(this, args);
      }
      return storeFile.apply(this, arguments);
    };
    function restore(value) {
      zipPrototype.file = storeFile;
      return value;
    }
    return pptx.write({ outputType: 'uint8array' }).then(function (bytes) {
      restore();
      return bytes;
    }, function (error) {
      restore();
      throw error;
    });
  }

  return { generate: generate, encodeBase64: base64FromBytes };
})(globalThis);
