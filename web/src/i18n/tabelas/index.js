import geral from './geral.js';
import barraInicio from './barraInicio.js';
import editor from './editor.js';
import paineis from './paineis.js';
import gravacao from './gravacao.js';
import atualizacao from './atualizacao.js';

// Merge order: a key of a later table would replace an earlier one.
export const TABELAS = [geral, barraInicio, editor, paineis, gravacao, atualizacao];
