// A recording made through the windows shows on the start screen's recent
// card after a restart; renaming and deleting (to the trash) from the card
// agree with listar_recentes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { TECLA, aguardar, clicar, comNodi, esperarInicio, gravarUmSegundo } from './nodi.mjs';

const config = {
  idioma: 'pt-BR',
  fonte: 'tela',
  contagem: 0,
  sistema: { ativo: false, dispositivo: null },
  microfone: { ativo: false, dispositivo: null },
};

const recentes = (app) => app.chamar('listar_recentes', { limite: 5 });
const cartoes = (app) =>
  app.executar(`return [...document.querySelectorAll('.cartao-recente')].map((c) => ({
      caminho: c.dataset.caminho,
      nome: c.querySelector('.recente-nome')?.textContent,
      info: c.querySelector('.recente-info')?.textContent,
    }))`);

async function itemDoMenu(app, texto) {
  await clicar(app, '.cartao-recente .recente-mais');
  await clicar(app, '.ctx [role=menuitem]', texto);
}

test('the recent card of a new recording says "Hoje"; rename and delete from it agree with listar_recentes', async () => {
  let pasta;
  await comNodi({ config, manter: true }, async (app) => {
    pasta = app.pasta;
    await esperarInicio(app);
    assert.equal((await gravarUmSegundo(app)).length, 1);
  });

  await comNodi({ pasta }, async (app) => {
    await esperarInicio(app);
    const [projeto] = await recentes(app);
    const [cartao] = await aguardar(async () => {
      const c = await cartoes(app);
      return c.length ? c : null;
    }, { limiteMs: 20000, descricao: 'the recent card' });
    assert.deepEqual(cartao, { caminho: projeto.caminho, nome: projeto.nome, info: 'Hoje · 1080p' });

    // Rename: the field comes with the whole name selected, typing replaces it.
    await itemDoMenu(app, 'Renomear');
    await aguardar(
      () =>
        app.executar(`const c = document.querySelector('.recente-campo');
          return c && document.activeElement === c && c.selectionStart === 0 && c.selectionEnd === c.value.length;`),
      { descricao: 'the name field, all selected' },
    );
    await app.sessao.escrever('Demo &amp; gravada');
    await app.sessao.teclas(TECLA.enter);
    const renomeado = await aguardar(async () => {
      const [p] = await recentes(app);
      return p?.nome === 'Demo &amp; gravada' && p;
    }, { limiteMs: 20000, descricao: 'the new name in listar_recentes' });
    assert.equal(path.basename(renomeado.caminho), 'Demo &amp; gravada.nodi');
    assert.ok(!fs.existsSync(projeto.caminho), 'the folder took the new name');
    // The name is shown as text, never as markup.
    await aguardar(async () => (await cartoes(app))[0]?.caminho === renomeado.caminho, { descricao: 'the card renamed' });
    assert.equal(await app.executar("return document.querySelector('.recente-nome').innerHTML"), 'Demo &amp;amp; gravada');

    // Delete: asked in the page, then moved to the trash.
    await itemDoMenu(app, 'Excluir');
    await aguardar(() => app.executar("return !!document.querySelector('.md-confirmar[role=alertdialog]')"), { descricao: 'the question' });
    assert.match(await app.executar("return document.querySelector('.md-confirmar .confirmar-texto').textContent"), /Demo &amp; gravada/);
    await clicar(app, '.md-confirmar .botao-perigo');
    await aguardar(async () => (await cartoes(app)).length === 0, { limiteMs: 20000, descricao: 'the card gone' });
    assert.deepEqual(await recentes(app), []);
    assert.ok(!fs.existsSync(renomeado.caminho));
    const lixeira = path.join(app.env.XDG_DATA_HOME, 'Trash', 'files');
    assert.ok(fs.readdirSync(lixeira).includes('Demo &amp; gravada.nodi'), 'the project is in the trash');
    assert.equal(await app.executar("return document.querySelector('.recentes-vazio')?.textContent"), 'Suas gravações aparecem aqui.');
  });
});
