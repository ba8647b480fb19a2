#!/usr/bin/env node
// A stand-in for the desktop bridge, for tests and for development runs.
//
// Command line: <port> [--read] [--write] [--exec] [--no-sandbox] [--connect <url>]
// Behaviour, from the environment:
//   KS_FAKE_BRIDGE_RECORD       append one JSON line per start (pid, argv, cwd, KS_* variables)
//   KS_FAKE_BRIDGE_MODE         serve (default) | exit (exit at once, code 3) | hang (never listen)
//                               | silent (listen, never answer)
//   KS_FAKE_BRIDGE_POST_STATUS  "1": once listening, POST {"connected":true} to the app's
//                               callback server at 127.0.0.1:$KS_UI_PORT/bridge-status
//   KS_WATCH_STDIN              "1": quit when standard input closes (the app went away)
'use strict';
const fs = require('fs');
const http = require('http');

const args = process.argv.slice(2);
const port = Number(args[0]);
const mode = process.env.KS_FAKE_BRIDGE_MODE || 'serve';

if (process.env.KS_FAKE_BRIDGE_RECORD) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('KS_')) env[k] = v;
  }
  const record = { pid: process.pid, argv: args, cwd: process.cwd(), env };
  fs.appendFileSync(process.env.KS_FAKE_BRIDGE_RECORD, JSON.stringify(record) + '\n');
}

if (process.env.KS_WATCH_STDIN === '1') {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}

if (mode === 'exit') {
  process.stderr.write('fake bridge: exiting at once\n');
  process.exit(3);
}
if (mode === 'hang') {
  setInterval(() => {}, 60 * 60 * 1000);
  return;
}

function postStatus(connected) {
  const uiPort = process.env.KS_UI_PORT;
  if (!uiPort) return;
  const body = JSON.stringify({ connected });
  const req = http.request({
    host: '127.0.0.1', port: Number(uiPort), path: '/bridge-status', method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
  }, (res) => res.resume());
  req.on('error', (e) => process.stderr.write(`fake bridge: bridge-status failed: ${e.message}\n`));
  req.end(body);
}

const server = http.createServer((req, res) => {
  if (mode === 'silent') return; // the connection stays open, unanswered
  if (req.method === 'GET' && req.url === '/health') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ status: 'ok', fake: true }));
    return;
  }
  if (req.method === 'GET' && req.url === '/sse') {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.write('event: endpoint\ndata: /messages\n\n');
    return; // held open like a real event stream
  }
  res.writeHead(404, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ error: 'Not found' }));
});

// The manager found the port free where the bridge listens: on loopback in reverse mode (the
// bridge connects out and serves only this machine), on every IPv4 address otherwise. A wider
// or dual-stack socket would also need the port free where nobody looked (an outgoing
// connection from another address, IPv6 sockets: loopback connections to "localhost" take
// theirs from the same numbers).
const host = args.includes('--connect') ? '127.0.0.1' : '0.0.0.0';
server.listen(port, host, () => {
  process.stdout.write(`fake bridge listening on ${port} (${args.slice(1).join(' ') || 'no switches'})\n`);
  if (process.env.KS_FAKE_BRIDGE_POST_STATUS === '1') postStatus(true);
});
