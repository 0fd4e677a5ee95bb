// The start-up recording a test hook may ask for: find the target, record it
// twice (optionally with the drawing layer on), and answer the last project.
import { invoke } from '../ponte.js';

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

export async function gravacaoAoIniciar(alvoPedido, { chamar = invoke, esperar = dormir } = {}) {
  let alvo = String(alvoPedido);
  const desenho = alvo.endsWith('+desenho');
  if (desenho) alvo = alvo.slice(0, -'+desenho'.length);
  await esperar(1500);
  const fontes = await chamar('listar_fontes');
  const janela = (fontes?.janelas ?? []).find((j) => String(j.titulo).includes(alvo));
  let ultima = null;
  for (let i = 0; i < 2; i++) {
    if (alvo === '@tela') {
      const m = fontes?.monitores?.[0];
      if (!m) return null;
      await chamar('gravar', { pedido: { tipo: 'monitor', id: m.id } });
    } else if (janela) {
      await chamar('gravar', { pedido: { tipo: 'janela', id: janela.id } });
    } else {
      return null;
    }
    if (desenho) {
      await esperar(4500);
      await chamar('modo_desenho', { ativo: true });
      await esperar(3500);
    } else {
      await esperar(8000);
    }
    ultima = await chamar('parar');
    await esperar(1500);
  }
  return ultima?.caminho ?? null;
}
