// Build step: turns the pinned npm data into the small tables the reply renderer reads from
// its resources. Usage: node gen_reply_tables.mjs <node_modules> <out-dir>
import fs from 'node:fs';
import path from 'node:path';
import url from 'node:url';

// Rewritten only when the text changes: the tables are resources, and a new file time would
// rebuild and relink the app at every configure.
function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file, text);
}

const [modules, outDir] = process.argv.slice(2);
fs.mkdirSync(outDir, {recursive: true});

// Highlighting styles: one rule per selector, with the colour and font settings it sets.
function readStyle(file) {
  const css = fs.readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const rules = [];
  let root = {};
  for (const m of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const decls = {};
    for (const d of m[2].split(';')) {
      const [k, ...v] = d.split(':');
      if (!k || !v.length) continue;
      decls[k.trim()] = v.join(':').trim();
    }
    const style = {};
    if (decls['color']) style.color = decls['color'];
    if (decls['background'] || decls['background-color'])
      style.background = decls['background'] || decls['background-color'];
    if (decls['font-weight']) style.bold = decls['font-weight'] === 'bold' || Number(decls['font-weight']) >= 600;
    if (decls['font-style']) style.italic = decls['font-style'] === 'italic';
    if (decls['text-decoration']) style.underline = decls['text-decoration'].includes('underline');
    for (const raw of m[1].split(',')) {
      const selector = raw.trim();
      if (selector === '.hljs') { root = style; continue; }
      if (!selector.startsWith('.hljs-')) continue;
      if (Object.keys(style).length) rules.push({selector, ...style});
    }
  }
  return {root, rules};
}
const styles = {};
for (const name of ['atom-one-dark', 'atom-one-light', 'github'])
  styles[name] = readStyle(path.join(modules, 'highlight.js/styles', name + '.css'));
writeIfChanged(path.join(outDir, 'hljs-styles.json'), JSON.stringify(styles));

// Emoji short codes: every name of every gemoji entry.
const {gemoji} = await import(url.pathToFileURL(path.join(modules, 'gemoji/index.js')).href);
const names = {};
for (const entry of gemoji) for (const n of entry.names) if (!(n in names)) names[n] = entry.emoji;
writeIfChanged(path.join(outDir, 'emoji-names.json'), JSON.stringify(names));
