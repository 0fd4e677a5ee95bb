// The properties panel's content while an annotation is selected: its type,
// text, font, colour, stroke, background and animation. Every change goes
// to onAnotacao(i, campos), which recomposes the annotation and commits.
import { useEffect, useState } from 'react';
import { IconTrash, IconX } from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { Deslizador, Interruptor, Segmentado, Selecao } from '../../tema/controles.jsx';
import { formatarTempo } from '../modelo/edicao.js';
import { ICONES_TIPO } from './icones.jsx';
import { CORES, NOMES_TIPO, PESOS, TIPOS, TIPOS_TEXTO } from './modelo.js';
import './anotacoes.css';

const COM_COR = (tipo) => !['blur', 'destaque', 'imagem'].includes(tipo);
const COM_ESPESSURA = new Set(['seta', 'linha', 'retangulo']);

// The size field's entry as a size: 10 to 120, a non-number counts as 10.
export function tamanhoDigitado(texto) {
  const n = Number(String(texto).trim().replace(',', '.'));
  if (String(texto).trim() === '' || !Number.isFinite(n)) return 10;
  return Math.min(120, Math.max(10, n));
}

function CampoTamanho({ valor, change, rotulo }) {
  const [texto, setTexto] = useState(String(valor));
  useEffect(() => setTexto(String(valor)), [valor]);
  const confirmar = () => {
    const n = tamanhoDigitado(texto);
    setTexto(String(n));
    if (n !== valor) change(n);
  };
  return (
    <input
      className="pa-tamanho mono"
      data-campo="tamanho"
      aria-label={rotulo}
      inputMode="numeric"
      value={texto}
      onChange={(e) => setTexto(e.target.value)}
      onBlur={confirmar}
      onKeyDown={(e) => e.key === 'Enter' && confirmar()}
    />
  );
}

export default function PainelAnotacao({ anotacao: a, indice, onAnotacao, onTipoAnotacao, onTrocarImagem, onExcluirAnotacao, onFechar }) {
  const t = usarT();
  if (!a) return null;
  const mudar = (campos) => onAnotacao?.(indice, campos);
  const Icone = ICONES_TIPO[a.tipo];
  const cor = typeof a.cor === 'string' ? a.cor.toLowerCase() : '';
  const linhas = String(a.texto ?? '').split('\n').length;

  return (
    <>
      <div className="pp-cabeca">
        <span className="pp-cabeca-icone">{Icone && <Icone size={16} stroke={1.75} style={{ color: COM_COR(a.tipo) ? a.cor : undefined }} />}</span>
        <div className="pp-cabeca-texto">
          <div className="pp-titulo">{t('painel.anotacao')}</div>
          <div className="pp-subtitulo mono cinza">
            {formatarTempo(a.inicio)} – {formatarTempo(a.fim)}
          </div>
        </div>
        <button type="button" className="botao-icone" aria-label={t('comum.fechar')} title={t('comum.fechar')} onClick={() => onFechar?.()}>
          <IconX size={14} />
        </button>
      </div>
      <div className="pp-corpo pa" data-painel="anotacao">
        <div className="pa-tipos" role="radiogroup">
          {TIPOS.filter((x) => x !== 'imagem').map((tipo) => {
            const I = ICONES_TIPO[tipo];
            return (
              <button
                type="button"
                role="radio"
                key={tipo}
                data-tipo={tipo}
                aria-checked={a.tipo === tipo}
                className={'pa-tipo' + (a.tipo === tipo ? ' sel' : '')}
                onClick={() => onTipoAnotacao?.(indice, tipo)}
              >
                <I size={16} stroke={1.75} />
                <span>{t(NOMES_TIPO[tipo])}</span>
              </button>
            );
          })}
        </div>

        {a.tipo === 'texto' && (
          <textarea
            className="pa-texto"
            data-campo="texto"
            rows={Math.min(4, Math.max(1, linhas))}
            placeholder={t('painel.tipoTexto')}
            value={a.texto ?? ''}
            onChange={(e) => mudar({ texto: e.target.value })}
          />
        )}
        {(a.tipo === 'passo' || a.tipo === 'teclas') && (
          <input
            className="pa-texto"
            data-campo="texto"
            placeholder={a.tipo === 'passo' ? '1' : 'Ctrl + S'}
            title={a.tipo === 'teclas' ? t('painel.teclasDica') : undefined}
            value={a.texto ?? ''}
            onChange={(e) => mudar({ texto: e.target.value })}
          />
        )}
        {TIPOS_TEXTO.has(a.tipo) && (
          <div className="pp-linha pa-fonte">
            {a.tipo === 'teclas' ? (
              <span className="pa-fixo">Geist Mono</span>
            ) : (
              <Selecao options={PESOS.map(([value, label]) => ({ value, label }))} value={a.peso} change={(peso) => mudar({ peso })} />
            )}
            <label className="pa-rotulo-tamanho">
              <span className="cinza">{t('painel.tamanho')}</span>
              <CampoTamanho valor={a.tamanho} rotulo={t('painel.tamanho')} change={(tamanho) => mudar({ tamanho })} />
            </label>
          </div>
        )}

        {a.tipo === 'imagem' && (
          <>
            <button type="button" className="botao botao-secundario pa-trocar" onClick={() => onTrocarImagem?.(indice)}>
              {t('painel.trocarImagem')}
            </button>
            <div className="pp-linha">
              <span>{t('painel.sombra')}</span>
              <Interruptor on={!!a.fundo} label={t('painel.sombra')} change={(fundo) => mudar({ fundo })} />
            </div>
          </>
        )}

        {COM_COR(a.tipo) && (
          <div className="pa-secao">
            <div className="rotulo-secao">{t('painel.cor')}</div>
            <div className="pa-cores">
              {CORES.map((c) => (
                <button
                  type="button"
                  key={c}
                  data-cor={c}
                  className={'pa-cor' + (cor === c ? ' sel' : '')}
                  aria-label={t('painel.corN', { cor: c })}
                  aria-pressed={cor === c}
                  title={t('painel.corN', { cor: c })}
                  style={{ background: c }}
                  onClick={() => mudar({ cor: c })}
                />
              ))}
            </div>
          </div>
        )}

        {COM_ESPESSURA.has(a.tipo) && (
          <Deslizador
            rotulo={t('painel.espessura')}
            texto={`${a.espessura} px`}
            valor={a.espessura}
            min={1}
            max={16}
            change={(espessura) => mudar({ espessura })}
          />
        )}

        {a.tipo === 'texto' && (
          <div className="pp-linha">
            <span>{t('painel.fundoTexto')}</span>
            <Interruptor on={!!a.fundo} label={t('painel.fundoTexto')} change={(fundo) => mudar({ fundo })} />
          </div>
        )}

        <div className="pa-secao">
          <div className="rotulo-secao">{t('painel.animacao')}</div>
          <Segmentado
            small
            value={a.animacao}
            change={(animacao) => mudar({ animacao })}
            options={[
              { value: 'fade', label: t('painel.animFade') },
              { value: 'pop', label: t('painel.animPop') },
              { value: 'deslizar', label: t('painel.animDeslizar') },
              { value: 'nenhuma', label: t('painel.animNenhuma') },
            ]}
          />
        </div>

        <button type="button" className="botao botao-secundario pa-excluir" onClick={() => onExcluirAnotacao?.(indice)}>
          <IconTrash size={14} stroke={1.75} />
          {t('painel.excluirAnotacao')}
        </button>
      </div>
    </>
  );
}
