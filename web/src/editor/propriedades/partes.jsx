// Small pieces the panel's views share: the head, sections, rows, swatches
// and the audio-track section.
import { IconMicrophone, IconVolume, IconX } from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { textoSegundos } from '../../formatos.js';
import { Deslizador, Interruptor } from '../../tema/controles.jsx';
import { dePorcento, porcento } from './escolhas.js';

export function Cabeca({ icone, cor, titulo, subtitulo, onFechar }) {
  const t = usarT();
  return (
    <header className="pp-cabeca">
      <span className="pp-cabeca-icone" style={cor ? { color: cor } : undefined}>
        {icone}
      </span>
      <div className="pp-cabeca-texto">
        <div className="pp-titulo">{titulo}</div>
        {subtitulo && <div className="pp-subtitulo cinza">{subtitulo}</div>}
      </div>
      <button type="button" className="botao-icone pp-fechar" title={t('comum.fechar')} aria-label={t('comum.fechar')} onClick={onFechar}>
        <IconX size={15} stroke={1.75} />
      </button>
    </header>
  );
}

export function Secao({ titulo, extra, children, className }) {
  return (
    <section className={'pp-secao' + (className ? ' ' + className : '')}>
      {(titulo || extra) && (
        <div className="pp-secao-cabeca">
          {titulo && <h3 className="rotulo-secao">{titulo}</h3>}
          {extra}
        </div>
      )}
      {children}
    </section>
  );
}

export function Linha({ rotulo, children, title }) {
  return (
    <div className="pp-linha" title={title}>
      <span className="pp-linha-rotulo">{rotulo}</span>
      {children}
    </div>
  );
}

// A row with a switch; the accessible label is the row's text unless given.
export function LinhaChave({ rotulo, on, change, disabled, label, title }) {
  return (
    <Linha rotulo={rotulo} title={title}>
      <Interruptor on={on} change={change} disabled={disabled} label={label ?? rotulo} />
    </Linha>
  );
}

// A 0..100 % slider over a value stored 0..1 (or any span given).
export function DeslizadorPorcento({ rotulo, valor, min = 0, max = 100, change, disabled, label }) {
  const n = porcento(valor);
  return <Deslizador rotulo={rotulo} texto={`${n}%`} valor={n} min={min} max={max} change={(v) => change(dePorcento(v))} disabled={disabled} label={label} />;
}

export function Tempos({ itens }) {
  return (
    <dl className="pp-tempos">
      {itens.map(([rotulo, valor]) => (
        <div key={rotulo}>
          <dt className="cinza">{rotulo}</dt>
          <dd className="mono">{valor}</dd>
        </div>
      ))}
    </dl>
  );
}

export const segundos = (s, casas) => textoSegundos(s, casas);

const TRILHAS = {
  sistema: { chave: 'editor.somSistema', Icone: IconVolume, cor: 'var(--c-aud)' },
  microfone: { chave: 'editor.microfone', Icone: IconMicrophone, cor: 'var(--c-mic)' },
};

export function IconeTrilha({ trilha, size = 16 }) {
  const { Icone, cor } = TRILHAS[trilha];
  return <Icone size={size} stroke={1.75} style={{ color: cor }} />;
}

export const nomeTrilha = (t, trilha) => t(TRILHAS[trilha].chave);

// One audio track: mute switch, volume up to 200 %, normalise and, for the
// microphone, noise removal. Every change passes the whole track record.
export function SecaoTrilha({ trilha, ajuste, onAjuste }) {
  const t = usarT();
  const nome = nomeTrilha(t, trilha);
  const a = ajuste ?? { mudo: false, volume: 1, ruido: false, normalizar: false };
  const mudar = (campo, v) => onAjuste?.(trilha, { ...a, [campo]: v });
  const volume = porcento(a.volume);
  return (
    <section className="pp-secao pp-trilha" data-trilha={trilha}>
      <div className="pp-linha pp-trilha-nome">
        <span className="pp-trilha-rotulo">
          <IconeTrilha trilha={trilha} />
          <span>{nome}</span>
        </span>
        <Interruptor on={!a.mudo} change={(on) => mudar('mudo', !on)} label={nome} />
      </div>
      <Deslizador
        rotulo={t('editor.volume')}
        texto={`${volume}%`}
        valor={volume}
        min={0}
        max={200}
        disabled={a.mudo}
        label={t('editor.volumeDe', { trilha: nome })}
        change={(v) => mudar('volume', dePorcento(v))}
      />
      <LinhaChave
        rotulo={t('editor.normalizar')}
        title={t('editor.normalizarDica')}
        label={t('editor.normalizarDe', { trilha: nome })}
        on={!!a.normalizar}
        disabled={a.mudo}
        change={(v) => mudar('normalizar', v)}
      />
      {trilha === 'microfone' && (
        <LinhaChave rotulo={t('editor.ruido')} title={t('editor.ruidoDica')} on={!!a.ruido} disabled={a.mudo} change={(v) => mudar('ruido', v)} />
      )}
    </section>
  );
}
