// A source table is written as rows (key -> [pt-BR, en, es]) so that the
// three texts of a key sit side by side; the lookup wants one dictionary per
// language.
export function porIdioma(linhas) {
  const r = { 'pt-BR': {}, en: {}, es: {} };
  for (const [chave, [pt, en, es]] of Object.entries(linhas)) {
    r['pt-BR'][chave] = pt;
    r.en[chave] = en;
    r.es[chave] = es;
  }
  return r;
}
