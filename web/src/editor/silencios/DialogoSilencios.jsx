// The editor's silence removal card: three sliders, the stretches the back
// end finds for them, and one button that turns them all into cuts.
import { useEffect, useRef, useState } from 'react';
import { IconArrowsHorizontal, IconX } from '@tabler/icons-react';
import { invoke } from '../../ponte.js';
import { tRico, usarT } from '../../i18n/usarT.js';
import { Deslizador } from '../../tema/controles.jsx';
import { formatarTempo } from '../modelo/edicao.js';
import { DESLIZADORES, VALORES_INICIAIS, criarDetector, noPasso, resumoSilencios, segundos, textoRemover } from './silencios.js';
import '../exportar/exportar.css';
import './silencios.css';

// Another of the main window's modals is over this one.
const outroModal = () => document.querySelector('.md-fundo:not([data-nao-bloqueia])') !== null;

export default function DialogoSilencios({ onAplicar, onFechar }) {
  const t = usarT();
  const [valores, setValores] = useState(VALORES_INICIAIS);
  const [pares, setPares] = useState(null);
  const [erro, setErro] = useState(null);
  const detector = useRef(null);

  useEffect(() => {
    const d = criarDetector({
      invocar: (v) => invoke('detectar_silencios', v),
      aoResultado: (r) => {
        setPares(r);
        setErro(null);
      },
      aoErro: setErro,
    });
    detector.current = d;
    return () => d.fechar();
  }, []);
  useEffect(() => detector.current?.pedir(valores), [valores]);

  useEffect(() => {
    const tecla = (e) => {
      if (e.key !== 'Escape' || outroModal()) return;
      e.preventDefault();
      onFechar();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [onFechar]);

  const { qtd, total } = resumoSilencios(pares ?? []);
  let resumo;
  if (erro !== null) resumo = <span className="sl-erro">{erro}</span>;
  else if (pares === null) resumo = <span className="cinza">{t('editor.sil.analisando')}</span>;
  else resumo = tRico('editor.sil.resumo', { qtd: <b>{qtd}</b>, n: qtd, total: <b>{segundos(total)}</b> });

  return (
    // The editor's shortcuts stay live under this dialog (Ctrl+Z undoes a removal at once).
    <div className="md-fundo sl-fundo" data-nao-bloqueia="" onMouseDown={(e) => e.target === e.currentTarget && onFechar()}>
      <div className="ex-cartao sl-cartao" role="dialog" aria-modal="true" aria-label={t('editor.sil.titulo')}>
        <header className="ex-cabeca">
          <span className="ex-titulo">{t('editor.sil.titulo')}</span>
          <button type="button" className="botao-icone" aria-label={t('comum.fechar')} title={t('comum.fechar')} onClick={onFechar}>
            <IconX size={16} stroke={1.75} />
          </button>
        </header>
        <div className="sl-corpo">
          {DESLIZADORES.map((s) => (
            <Deslizador
              key={s.campo}
              rotulo={t(s.rotulo)}
              texto={s.texto(valores[s.campo])}
              valor={valores[s.campo]}
              min={s.min}
              max={s.max}
              passo={s.passo}
              change={(v) => setValores((atual) => ({ ...atual, [s.campo]: noPasso(v, s.passo) }))}
            />
          ))}
          <div className="sl-resumo" data-resumo aria-live="polite">
            {resumo}
          </div>
          {qtd > 0 && (
            <ul className="sl-lista">
              {pares.map(([a, b], i) => (
                <li key={i} className="sl-linha">
                  <span data-trecho>{`${formatarTempo(a)} – ${formatarTempo(b)}`}</span>
                  <span className="cinza">{segundos(b - a)}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
        <footer className="ex-rodape sl-rodape">
          <span className="sl-dica cinza">{t('editor.sil.rodape')}</span>
          <span className="sl-espaco" />
          <button type="button" className="botao botao-secundario" onClick={onFechar}>
            {t('comum.cancelar')}
          </button>
          <button type="button" className="botao botao-primario" data-acao="remover" disabled={qtd === 0} onClick={() => onAplicar(pares)}>
            <IconArrowsHorizontal size={14} stroke={1.75} />
            {textoRemover(t('editor.sil.remover'), qtd)}
          </button>
        </footer>
      </div>
    </div>
  );
}
