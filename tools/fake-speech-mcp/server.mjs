// A speech tool server for development runs and tests, built on the reference tool-server SDK
// with its HTTP + server-sent-events transport: list_languages, list_speakers and a speech tool
// that answers the URL of a short WAV file this server serves.
//
//   node tools/fake-speech-mcp/server.mjs [port]     (default 8765; 0 picks a free one)
//
// Prints "listening <port>" once it accepts connections.
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { SSEServerTransport } = require('@modelcontextprotocol/sdk/server/sse.js');
const { z } = require('zod');

const speakers = {
  English: ['Ana Florence', 'Craig Gutsy', 'Daisy Studious'],
  French: ['Camille', 'Louis'],
  German: ['Greta'],
};
const clips = new Map();
let port = 0;

function wav() {
  const samples = Buffer.alloc(2000, 0x80); // 0.25 s of silence, 8 kHz, 8-bit mono
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + samples.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(8000, 28);
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  head.write('data', 36);
  head.writeUInt32LE(samples.length, 40);
  return Buffer.concat([head, samples]);
}

function text(t) {
  return { content: [{ type: 'text', text: t }] };
}

function makeServer() {
  const server = new McpServer({ name: 'fake-speech', version: '1.0.0' });
  server.registerTool('list_languages', { description: 'Languages offered' }, async () =>
    text(Object.keys(speakers).join('\n')));
  server.registerTool(
    'list_speakers',
    { description: 'Speakers of a language', inputSchema: { language: z.string() } },
    async ({ language }) => text(`Speakers: ${(speakers[language] ?? []).join(', ')}`));
  server.registerTool(
    'text_to_speech',
    {
      description: 'Speaks a text; answers the URL of a WAV file',
      inputSchema: {
        text: z.string(),
        language: z.string().optional(),
        speaker: z.string().optional(),
        speed: z.enum(['slow', 'normal', 'fast']).optional(),
        pitch: z.string().describe('e.g. +2st').optional(),
      },
    },
    async () => {
      const name = `clip-${clips.size + 1}.wav`;
      clips.set(name, wav());
      return text(`Saved audio: http://127.0.0.1:${port}/audio/${name} (0.25 s)`);
    });
  return server;
}

const transports = new Map();
const httpServer = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && url.pathname === '/sse') {
    const transport = new SSEServerTransport('/message', res);
    transports.set(transport.sessionId, transport);
    res.on('close', () => transports.delete(transport.sessionId));
    await makeServer().connect(transport);
    return;
  }
  if (req.method === 'POST' && url.pathname === '/message') {
    const transport = transports.get(url.searchParams.get('sessionId'));
    if (!transport) {
      res.writeHead(404).end('no such session');
      return;
    }
    await transport.handlePostMessage(req, res);
    return;
  }
  if (req.method === 'GET' && url.pathname.startsWith('/audio/')) {
    const clip = clips.get(url.pathname.slice(7));
    if (!clip) {
      res.writeHead(404).end('no such clip');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': clip.length }).end(clip);
    return;
  }
  res.writeHead(404).end('not found');
});

httpServer.listen(Number(process.argv[2] ?? 8765), '127.0.0.1', () => {
  port = httpServer.address().port;
  console.log(`listening ${port}`);
});
