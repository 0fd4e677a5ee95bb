// The translation lookup, the message formatter (placeholders, plural and
// select) and the page's current language. No React here: the hook lives in
// usarT.js, so this module runs under node --test as it is.
import { TABELAS } from './tabelas/index.js';

export const IDIOMAS = ['pt-BR', 'en', 'es'];
export const NOMES_IDIOMAS = { 'pt-BR': 'Português (Brasil)', en: 'English', es: 'Español' };

// One dictionary per language, the source tables merged in their order.
export const TABELA = (() => {
  const r = {};
  for (const idioma of IDIOMAS) {
    r[idioma] = {};
    for (const t of TABELAS) Object.assign(r[idioma], t[idioma]);
  }
  return r;
})();

let atual = 'pt-BR';
const ouvintes = new Set();

export function idiomaAtual() {
  return atual;
}

export function assinarIdioma(ouvinte) {
  ouvintes.add(ouvinte);
  return () => ouvintes.delete(ouvinte);
}

export function definirIdioma(codigo) {
  if (codigo === atual) return;
  atual = codigo;
  if (globalThis.document?.documentElement) globalThis.document.documentElement.lang = codigo;
  for (const o of [...ouvintes]) o(codigo);
}

export function idiomaNavegador(lista = globalThis.navigator?.languages ?? []) {
  for (const entrada of lista) {
    const e = String(entrada).toLowerCase();
    if (e.startsWith('pt')) return 'pt-BR';
    if (e.startsWith('es')) return 'es';
    if (e.startsWith('en')) return 'en';
  }
  return 'en';
}

export function normalizarIdioma(valor, lista) {
  return IDIOMAS.includes(valor) ? valor : idiomaNavegador(lista);
}

export function formatarNumero(valor, opcoes) {
  return new Intl.NumberFormat(atual, opcoes).format(valor);
}

export function formatarData(valor, opcoes) {
  return new Intl.DateTimeFormat(atual, opcoes).format(valor);
}

function texto(chave) {
  const t = TABELA[atual]?.[chave] ?? TABELA['pt-BR'][chave];
  return t ?? chave;
}

// Index of the brace that closes the one at `i`, or -1.
function fechamento(s, i) {
  let nivel = 0;
  for (let k = i; k < s.length; k++) {
    if (s[k] === '{') nivel++;
    else if (s[k] === '}' && --nivel === 0) return k;
  }
  return -1;
}

const cachePedacos = new Map();

// Literal runs (strings) and placeholders ({nome, tipo, opcoes}).
function pedacos(s) {
  let r = cachePedacos.get(s);
  if (r) return r;
  r = [];
  let literal = '';
  for (let i = 0; i < s.length; i++) {
    if (s[i] === '{') {
      const f = fechamento(s, i);
      if (f > 0) {
        if (literal) r.push(literal);
        literal = '';
        const partes = s.slice(i + 1, f).split(',');
        r.push({ nome: partes[0].trim(), tipo: (partes[1] ?? '').trim(), opcoes: partes.slice(2).join(',') });
        i = f;
        continue;
      }
    }
    literal += s[i];
  }
  if (literal) r.push(literal);
  cachePedacos.set(s, r);
  return r;
}

// {seletor: corpo} of a plural or select placeholder.
function ramos(opcoes) {
  const r = {};
  let i = 0;
  while (i < opcoes.length) {
    while (i < opcoes.length && /\s/.test(opcoes[i])) i++;
    const m = /^=?[A-Za-z0-9_-]+/.exec(opcoes.slice(i));
    if (!m) break;
    i += m[0].length;
    while (i < opcoes.length && /\s/.test(opcoes[i])) i++;
    if (opcoes[i] !== '{') break;
    const f = fechamento(opcoes, i);
    if (f < 0) break;
    r[m[0]] = opcoes.slice(i + 1, f);
    i = f + 1;
  }
  return r;
}

function regrasPlural() {
  return new Intl.PluralRules(atual === 'pt-BR' ? 'pt-PT' : atual);
}

function formatarPedacos(s, valores) {
  const saida = [];
  for (const p of pedacos(s)) {
    if (typeof p === 'string') {
      saida.push(p);
      continue;
    }
    const v = valores?.[p.nome];
    if (p.tipo === 'plural') {
      const n = Number(v);
      const rs = ramos(p.opcoes);
      const corpo = rs[`=${n}`] ?? rs[regrasPlural().select(n)] ?? rs.other;
      if (corpo === undefined) continue;
      saida.push(...formatarPedacos(corpo.replaceAll('#', formatarNumero(n)), valores));
    } else if (p.tipo === 'select') {
      const rs = ramos(p.opcoes);
      const corpo = rs[String(v)] ?? rs.other;
      if (corpo === undefined) continue;
      saida.push(...formatarPedacos(corpo, valores));
    } else if (v === undefined) {
      saida.push(`{${p.nome}}`);
    } else if (typeof v === 'number') {
      saida.push(formatarNumero(v));
    } else {
      saida.push(v);
    }
  }
  return saida;
}

function juntar(pedacosFormatados) {
  let r = '';
  for (const p of pedacosFormatados) {
    if (p === null || p === undefined || p === true || p === false) continue;
    r += String(p);
  }
  return r;
}

export function formatar(s, valores) {
  if (valores === undefined && !s.includes('{')) return s;
  return juntar(formatarPedacos(s, valores));
}

export function t(chave, valores) {
  return formatar(texto(chave), valores);
}

// The pieces, with values that are interface elements left as they are; the
// hook wraps them with keys.
export function tPedacos(chave, valores) {
  return formatarPedacos(texto(chave), valores);
}
