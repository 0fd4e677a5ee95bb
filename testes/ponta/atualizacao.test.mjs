// The updater as the page uses it, against a loopback update service: a
// newer version found, downloaded with progress, verified against the
// build's key and installed (the program replaced and started again); and
// every tampered download refused with nothing installed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { BINARIO, aguardar, comNodi, esperar } from './nodi.mjs';
import {
  assinar,
  chaveDoBuild,
  copiarPrograma,
  gerarChave,
  iniciarServico,
  programaNovo,
  sha256,
} from './servico_atualizacao.mjs';

// Downloads through a channel of its own in the current page: the messages
// in order, then the command's answer.
async function baixar(app) {
  return app.sessao.executarAssinc(
    `const feito = arguments[0];
     const id = 900001, msgs = [];
     const antes = window.__NODI__.canal;
     window.__NODI__.canal = (i, env) => (i === id ? msgs.push(JSON.parse(env.slice(1))) : antes(i, env));
     window.webkit.messageHandlers.nodi
       .postMessage({ c: 'atualizacao_baixar', j: JSON.stringify({ canal: { __canal: id } }) })
       .then((r) => setTimeout(() => feito({ r, msgs }), 50), (e) => feito({ r: 'E' + JSON.stringify(String(e.message || e)), msgs }));`,
  );
}

// nodi run from a copy of its own, so that installing replaces the copy.
async function comNodiCopiado(servico, corpo) {
  const pasta = fs.mkdtempSync(path.join('/var/tmp', 'nodi-programa-'));
  const programa = path.join(pasta, 'nodi');
  copiarPrograma(BINARIO, programa);
  try {
    return await comNodi(
      { binario: programa, env: { NODI_ATUALIZACAO_SERVICO: servico.base } },
      (app) => corpo(app, programa),
    );
  } finally {
    fs.rmSync(pasta, { recursive: true, force: true });
  }
}

test('a newer version is offered, downloaded with progress, verified and installed', async () => {
  const chave = chaveDoBuild();
  const servico = await iniciarServico(null);
  try {
    await comNodiCopiado(servico, async (app, programa) => {
      await app.janela('main');
      // Current: nothing offered.
      assert.equal(await app.chamar('atualizacao_procurar', { cabecalhos: { 'accept-language': 'pt-BR' } }), null);
      assert.equal(await app.chamar('app_versao'), '1.0.1');

      const marca = path.join(app.pasta, 'instalado');
      const novo = programaNovo(marca);
      servico.oferta = {
        versao: '1.0.2',
        notas: 'Linha A\n\n  Linha B  ',
        arquivo: novo,
        assinatura: assinar(chave, novo, { comentario: 'timestamp:1765843200\tfile:nodi-1.0.2' }),
      };
      const oferta = await app.chamar('atualizacao_procurar', { cabecalhos: { 'accept-language': 'en' } });
      assert.deepEqual(oferta, { versao: '1.0.2', body: 'Linha A\n\n  Linha B  ' });
      const consulta = servico.pedidos.filter((p) => p.url.startsWith('/v1/')).at(-1);
      assert.equal(consulta.url, `/v1/update/linux/${process.arch === 'x64' ? 'x86_64' : process.arch}/1.0.1`);
      assert.equal(consulta.cabecalhos['accept-language'], 'en');

      const { r, msgs } = await baixar(app);
      assert.equal(r, 'Jnull');
      assert.deepEqual(msgs[0], { evento: 'Started', tamanho: novo.length });
      assert.deepEqual(msgs.at(-1), { evento: 'Finished' });
      const progresso = msgs.slice(1, -1);
      assert.ok(progresso.length >= 1 && progresso.every((m) => m.evento === 'Progress'));
      assert.equal(
        progresso.reduce((s, m) => s + m.pedaco, 0),
        novo.length,
      );

      // Installing replaces the program and starts the new one in place.
      assert.equal(await app.chamar('atualizacao_instalar'), null);
      await aguardar(() => fs.existsSync(marca), { limiteMs: 15000, descricao: 'the new program to start' });
      assert.equal(sha256(fs.readFileSync(programa)), sha256(novo));
      assert.equal(fs.readFileSync(marca, 'utf8').split('\n')[0], 'started');
      assert.ok(fs.readFileSync(marca, 'utf8').includes('--automacao'), 'started with the same arguments');
    });
  } finally {
    await servico.fechar();
  }
});

test('a download without a length still finishes; a changed file, an edited comment, another key, a build signed as an older version, another target or no version install nothing', async () => {
  const chave = chaveDoBuild();
  const outra = gerarChave();
  const servico = await iniciarServico(null);
  try {
    await comNodiCopiado(servico, async (app, programa) => {
      await app.janela('main');
      const antes = sha256(fs.readFileSync(programa));
      const marca = path.join(app.pasta, 'instalado');
      const novo = programaNovo(marca);
      const boa = assinar(chave, novo, { comentario: 'timestamp:1765843200' });
      const nomeado = (comentario) => assinar(chave, novo, { comentario });
      const outroArquivo = /another file|outro arquivo|otro archivo/;
      // Each one downloads and is refused at installing; semTamanho: offered without a length.
      const casos = [
        {
          nome: 'changed file',
          versao: '1.0.3',
          arquivo: Buffer.concat([novo, Buffer.from('echo pwned\n')]),
          assinatura: boa,
          erro: /does not match|não confere|no coincide/,
          semTamanho: true,
        },
        {
          nome: 'edited trusted comment',
          versao: '1.0.4',
          assinatura: boa.replace('trusted comment: timestamp:1765843200', 'trusted comment: timestamp:1999999999'),
          erro: /trusted comment|comentário confiável|comentario de confianza/,
        },
        { nome: "another key's signature", versao: '1.0.5', assinatura: assinar(outra, novo), erro: /another key|outra chave|otra clave/ },
        {
          nome: 'older build offered as newer',
          versao: '9.9.9',
          assinatura: nomeado('timestamp:1765843200\tfile:nodi-0.0.1'),
          erro: outroArquivo,
        },
        {
          nome: 'another target',
          versao: '1.0.5',
          assinatura: nomeado('timestamp:1765843200\tfile:nodi-1.0.5-windows-x86_64'),
          erro: outroArquivo,
        },
        { nome: 'no version', versao: '1.0.6', assinatura: nomeado('timestamp:1765843200\tfile:nodi'), erro: outroArquivo },
        {
          nome: 'another version than offered',
          versao: '1.0.7',
          assinatura: nomeado('timestamp:1765843200\tfile:nodi-1.0.8'),
          erro: outroArquivo,
        },
      ];
      for (const c of casos) {
        servico.oferta = { versao: c.versao, arquivo: c.arquivo ?? novo, assinatura: c.assinatura, semTamanho: !!c.semTamanho };
        assert.ok(await app.chamar('atualizacao_procurar', {}), c.nome);
        const { r, msgs } = await baixar(app);
        assert.equal(r, 'Jnull', c.nome);
        if (c.semTamanho) assert.deepEqual(msgs[0], { evento: 'Started', tamanho: null }, c.nome);
        await assert.rejects(app.chamar('atualizacao_instalar'), c.erro, c.nome);
        assert.equal(sha256(fs.readFileSync(programa)), antes, `${c.nome}: the program is untouched`);
        assert.ok(!fs.existsSync(programa + '.nova'), `${c.nome}: no twin left`);
      }
      await esperar(500);
      assert.ok(!fs.existsSync(marca), 'nothing was started');
      // Still the same program, still answering.
      assert.equal(await app.chamar('app_versao'), '1.0.1');
    });
  } finally {
    await servico.fechar();
  }
});

test('installing during a recording is refused with the recording text, and the update is kept', async () => {
  const chave = chaveDoBuild();
  const servico = await iniciarServico(null);
  try {
    await comNodiCopiado(servico, async (app, programa) => {
      await app.janela('main');
      const antes = sha256(fs.readFileSync(programa));
      const novo = programaNovo(path.join(app.pasta, 'instalado'));
      servico.oferta = { versao: '1.0.2', arquivo: novo, assinatura: assinar(chave, novo) };
      assert.ok(await app.chamar('atualizacao_procurar', {}));
      assert.equal((await baixar(app)).r, 'Jnull');

      const fontes = await app.chamar('listar_fontes');
      const monitor = (fontes.monitores ?? fontes).find?.((f) => f.tipo === 'monitor' || f.id !== undefined) ?? fontes[0];
      await app.chamar('gravar', { pedido: { tipo: 'monitor', id: monitor.id } });
      assert.notEqual(await app.chamar('fase_atual'), 'ocioso');
      await assert.rejects(app.chamar('atualizacao_instalar'), /^Error: (Termine a gravação para atualizar\.|Finish the recording to update\.|Termina la grabación para actualizar\.)$/);
      assert.equal(sha256(fs.readFileSync(programa)), antes);
    });
  } finally {
    await servico.fechar();
  }
});

test('the title bar offers a found update; during a recording its click is refused with the recording text', async () => {
  const chave = chaveDoBuild();
  const servico = await iniciarServico(null);
  try {
    await comNodiCopiado(servico, async (app, programa) => {
      const antes = sha256(fs.readFileSync(programa));
      const novo = programaNovo(path.join(app.pasta, 'instalado'));
      servico.oferta = { versao: '1.0.2', notas: 'Novidade', arquivo: novo, assinatura: assinar(chave, novo) };
      await app.janela('main');
      const s = app.sessao;
      // A check by hand from the preferences (Ctrl+,) instead of waiting for the schedule.
      await aguardar(() => app.executar("return !!document.querySelector('.barra-titulo')"), {
        descricao: 'the title bar',
      });
      // The preferences, as the title bar's menu opens them.
      await app.executar("window.dispatchEvent(new CustomEvent('nodi:modal', { detail: 'preferencias' }))");
      await s.clicar(await aguardar(() => s.elemento('.md-atualizar-procurar'), { descricao: 'the check button' }));
      const botao = await aguardar(() => s.elemento('.bt-atualizar'), { limiteMs: 20000, descricao: 'the update button' });
      assert.match(await s.texto(botao), /1\.0\.2/);
      const consulta = servico.pedidos.find((p) => p.url.startsWith('/v1/'));
      assert.match(consulta.cabecalhos['accept-language'], /^(pt-BR|en|es)$/);
      await s.clicar(await s.elemento('.md-fechar'));

      const fontes = await app.chamar('listar_fontes');
      const monitor = (fontes.monitores ?? fontes).find?.((f) => f.id !== undefined) ?? fontes[0];
      await app.chamar('gravar', { pedido: { tipo: 'monitor', id: monitor.id } });
      await s.clicar(await s.elemento('.bt-atualizar'));
      const gravando = /^(Termine a gravação para atualizar\.|Finish the recording to update\.|Termina la grabación para actualizar\.)$/;
      await aguardar(async () => gravando.test(await s.atributo(await s.elemento('.bt-atualizar'), 'title')), {
        descricao: 'the refusal on the button',
      });
      assert.equal(sha256(fs.readFileSync(programa)), antes, 'nothing installed');
    });
  } finally {
    await servico.fechar();
  }
});

// The process's peak resident size, in bytes.
function picoDe(pid) {
  const linha = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(linha.split(/\s+/)[1]) * 1024;
}

test('a 200 MB download without a length goes to a file beside the program, not to memory', async () => {
  const chave = chaveDoBuild();
  const servico = await iniciarServico(null);
  try {
    await comNodiCopiado(servico, async (app, programa) => {
      await app.janela('main');
      const grande = Buffer.alloc(200 * 1024 * 1024, 7);
      servico.oferta = {
        versao: '1.0.2',
        arquivo: grande,
        semTamanho: true,
        pedaco: 1 << 16,
        assinatura: assinar(chave, Buffer.from('x'), { comentario: 'timestamp:1765843200\tfile:nodi-1.0.2' }),
      };
      assert.deepEqual(await app.chamar('atualizacao_procurar', {}), { versao: '1.0.2', body: '' });
      const pid = fs
        .readdirSync('/proc')
        .filter((p) => /^\d+$/.test(p))
        .find((p) => {
          try {
            return fs.readlinkSync(`/proc/${p}/exe`) === programa;
          } catch {
            return false;
          }
        });
      assert.ok(pid, 'the running nodi');
      // A small download first, and time for the start screen to settle: the
      // peak then moves only for what the large one costs.
      const pequeno = servico.oferta;
      servico.oferta = { ...pequeno, arquivo: Buffer.alloc(1 << 20, 7) };
      assert.equal((await baixar(app)).r, 'Jnull');
      servico.oferta = pequeno;
      await esperar(5000);
      const antes = picoDe(pid);
      const { r, msgs } = await baixar(app);
      assert.equal(r, 'Jnull');
      assert.deepEqual(msgs[0], { evento: 'Started', tamanho: null });
      const depois = picoDe(pid);
      console.log(`peak before ${(antes / 1048576).toFixed(1)} MiB, after ${(depois / 1048576).toFixed(1)} MiB`);
      assert.ok(depois - antes < 50 * 1024 * 1024, `peak grew by ${((depois - antes) / 1048576).toFixed(1)} MiB`);
      const baixados = fs.readdirSync(path.dirname(programa)).filter((n) => n.startsWith('nodi.baixado-'));
      assert.equal(baixados.length, 1);
      const caminho = path.join(path.dirname(programa), baixados[0]);
      assert.equal(fs.statSync(caminho).size, grande.length);
      assert.equal(fs.statSync(caminho).mode & 0o077, 0, 'private to the user');
      // The signature is of another file: nothing is installed, the program stays.
      const antesPrograma = sha256(fs.readFileSync(programa));
      await assert.rejects(app.chamar('atualizacao_instalar'));
      assert.equal(sha256(fs.readFileSync(programa)), antesPrograma);
    });
  } finally {
    await servico.fechar();
  }
});
