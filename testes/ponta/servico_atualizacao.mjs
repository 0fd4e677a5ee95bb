// A loopback update service for tests: answers the updater's check with a
// newer version and serves its file, signed with the test build's key.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { assinar, gerarChave, lerChave } from '../../ferramentas/minisign.mjs';
import { PASTA_BUILD } from './nodi.mjs';

// The key pair the test build trusts (made at configure time).
export function chaveDoBuild() {
  return lerChave(process.env.NODI_CHAVE_TESTE ?? path.join(PASTA_BUILD, 'chave-teste-atualizacao'));
}
export { assinar, gerarChave };

// `oferta`: {versao, notas, arquivo (Buffer served), assinatura (text of
// the signature file), semTamanho (no Content-Length), pedaco (bytes per
// chunk without a length, 1000 unless given)}; null answers 204.
export async function iniciarServico(oferta) {
  const pedidos = [];
  const servidor = http.createServer((req, res) => {
    pedidos.push({ url: req.url, cabecalhos: req.headers });
    if (req.url.startsWith('/v1/update/')) {
      if (!servico.oferta) {
        res.writeHead(204).end();
        return;
      }
      const o = servico.oferta;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(
        JSON.stringify({
          version: o.versao,
          notes: o.notas ?? '',
          pub_date: '2026-12-16T00:00:00Z',
          url: `${servico.base}/baixar/nodi-${o.versao}`,
          signature: Buffer.from(o.assinatura).toString('base64'),
        }),
      );
      return;
    }
    if (req.url.startsWith('/baixar/') && servico.oferta) {
      const corpo = servico.oferta.arquivo;
      if (servico.oferta.semTamanho) {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        // Several chunks, no length.
        const pedaco = servico.oferta.pedaco ?? 1000;
        for (let i = 0; i < corpo.length; i += pedaco) res.write(corpo.subarray(i, i + pedaco));
        res.end();
      } else {
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': corpo.length });
        res.end(corpo);
      }
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  const servico = {
    oferta,
    pedidos,
    base: `http://127.0.0.1:${servidor.address().port}`,
    fechar: () => new Promise((r) => servidor.close(r)),
  };
  return servico;
}

// A stand-in for the new program: it records that it was started, and how.
export function programaNovo(marca) {
  return Buffer.from(`#!/bin/sh\nprintf '%s\\n' "started" "$@" > '${marca}'\n`);
}

export const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');

export function copiarPrograma(origem, destino) {
  fs.mkdirSync(path.dirname(destino), { recursive: true });
  fs.copyFileSync(origem, destino);
  fs.chmodSync(destino, 0o755);
}
