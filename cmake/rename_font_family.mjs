// Writes a copy of a TrueType font whose family, full and PostScript names are replaced by
// others of the same length, with the name table's checksum and the font's checksum
// adjustment made right again. Everything else (outlines, code points, metrics) stays as it is.
// Usage: node rename_font_family.mjs <in.ttf> <out.ttf> <old family> <new family>
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output, oldFamily, newFamily] = process.argv.slice(2);
if (!newFamily || oldFamily.length !== newFamily.length) {
  console.error('usage: rename_font_family.mjs <in> <out> <old family> <new family of the same length>');
  process.exit(2);
}
const font = Buffer.from(readFileSync(input));

const tables = new Map();
const tableCount = font.readUInt16BE(4);
for (let i = 0; i < tableCount; i++) {
  const entry = 12 + 16 * i;
  tables.set(font.toString('latin1', entry, entry + 4), { entry, offset: font.readUInt32BE(entry + 8), length: font.readUInt32BE(entry + 12) });
}
const name = tables.get('name');
const head = tables.get('head');
if (!name || !head) {
  console.error(`${input}: no name or head table`);
  process.exit(1);
}

// Family, subfamily-independent unique name, full name, PostScript name, typographic family.
const renamed = new Set([1, 3, 4, 6, 16, 18, 21]);
const swap = (text) =>
  text.replaceAll(oldFamily, newFamily).replaceAll(oldFamily.replaceAll(' ', ''), newFamily.replaceAll(' ', ''));
const count = font.readUInt16BE(name.offset + 2);
const strings = name.offset + font.readUInt16BE(name.offset + 4);
let changed = 0;
for (let i = 0; i < count; i++) {
  const record = name.offset + 6 + 12 * i;
  const platform = font.readUInt16BE(record);
  if (!renamed.has(font.readUInt16BE(record + 6)))
    continue;
  const length = font.readUInt16BE(record + 8);
  const start = strings + font.readUInt16BE(record + 10);
  const raw = font.subarray(start, start + length);
  // Unicode and Windows names are UTF-16BE; Macintosh names are single bytes.
  const wide = platform === 0 || platform === 3;
  const text = wide ? Buffer.from(raw).swap16().toString('utf16le') : raw.toString('latin1');
  const next = swap(text);
  if (next === text)
    continue;
  const bytes = wide ? Buffer.from(next, 'utf16le').swap16() : Buffer.from(next, 'latin1');
  bytes.copy(font, start);
  changed++;
}
if (changed === 0) {
  console.error(`${input}: no name mentions "${oldFamily}"`);
  process.exit(1);
}

const checksum = (buffer) => {
  let sum = 0;
  for (let i = 0; i < buffer.length; i += 4) {
    const word = Buffer.alloc(4);
    buffer.copy(word, 0, i, Math.min(i + 4, buffer.length));
    sum = (sum + word.readUInt32BE(0)) >>> 0;
  }
  return sum;
};
font.writeUInt32BE(checksum(font.subarray(name.offset, name.offset + name.length)), name.entry + 4);
font.writeUInt32BE(0, head.offset + 8);
font.writeUInt32BE((0xb1b0afba - checksum(font)) >>> 0, head.offset + 8);
writeFileSync(output, font);
