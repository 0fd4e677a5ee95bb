// The library column of the editor: the project's media, the annotation
// tools, the list of everything placed over the video and the music track.
import { useEffect, useRef, useState } from 'react';
import {
  IconCut,
  IconDeviceDesktop,
  IconMicrophone,
  IconMusic,
  IconPhoto,
  IconTrash,
  IconVideoOff,
  IconVolume,
  IconX,
  IconZoomIn,
} from '@tabler/icons-react';
import { invoke } from '../../ponte.js';
import { dialogoAbrir } from '../../comandos.js';
import { usarT } from '../../i18n/usarT.js';
import { Deslizador, Interruptor, Segmentado } from '../../tema/controles.jsx';
import { formatarTempo } from '../modelo/edicao.js';
import { ICONES_TIPO } from '../anotacoes/icones.jsx';
import { NOMES_TIPO } from '../anotacoes/modelo.js';
import {
  cartoesMidia,
  cliqueComponente,
  estadoAbafar,
  EXTENSOES_MUSICA,
  FERRAMENTAS,
  gruposComponentes,
  juntarMusica,
  removerOculto,
  ROTULO_EXCLUIR,
  TIPO_ARRASTO,
} from './itens.js';
import './biblioteca.css';

const ICONES_MIDIA = { tela: IconDeviceDesktop, sistema: IconVolume, microfone: IconMicrophone };

const textoErro = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));

export default function Biblioteca(props) {
  const t = usarT();
  const [aba, setAba] = useState('biblioteca');
  const [secao, setSecao] = useState('anotacoes');
  return (
    <div className="bb" data-aba={aba}>
      <div className="bb-cabeca">
        <Segmentado
          small
          value={aba}
          change={setAba}
          options={[
            { value: 'biblioteca', label: t('atalhos.biblioteca') },
            { value: 'musica', label: t('editor.musica') },
          ]}
        />
      </div>
      <div className="bb-corpo">
        {aba === 'biblioteca' ? (
          <>
            <Midia gravacao={props.gravacao} duracao={props.duracao} miniatura={props.miniatura} t={t} />
            <div className="bb-secao">
              <Segmentado
                small
                value={secao}
                change={setSecao}
                options={[
                  { value: 'anotacoes', label: t('editor.anotacoes') },
                  { value: 'componentes', label: t('editor.componentes') },
                ]}
              />
            </div>
            {secao === 'anotacoes' ? <Ferramentas acoes={props.acoesAnotacao} t={t} /> : <Componentes {...props} t={t} />}
          </>
        ) : (
          <Musica {...props} t={t} />
        )}
      </div>
    </div>
  );
}

function Midia({ gravacao, duracao, miniatura, t }) {
  const cartoes = cartoesMidia(gravacao);
  const tempo = formatarTempo(duracao, false);
  return (
    <section className="bb-midia">
      <div className="bb-titulo">
        <span className="rotulo-secao">{t('editor.midiaProjeto')}</span>
        <span className="bb-conta mono" data-conta-midia={cartoes.length}>
          {cartoes.length}
        </span>
      </div>
      <div className="bb-cartoes">
        {cartoes.map((c) => {
          const I = ICONES_MIDIA[c.id];
          return (
            <div key={c.id} className="bb-cartao" data-midia={c.id}>
              <div className="bb-imagem">
                {c.id === 'tela' && miniatura ? <img src={miniatura} alt="" draggable={false} /> : <I size={22} stroke={1.5} />}
                <span className="bb-duracao mono">{tempo}</span>
              </div>
              <div className="bb-nome">{t(c.nome)}</div>
              <div className="bb-tipo">{t(...c.tipo)}</div>
            </div>
          );
        })}
      </div>
    </section>
  );
}

function Ferramentas({ acoes, t }) {
  return (
    <section className="bb-ferramentas">
      <div className="bb-grade">
        {FERRAMENTAS.map((tipo) => {
          const I = ICONES_TIPO[tipo];
          const nome = t(NOMES_TIPO[tipo]);
          return (
            <button
              type="button"
              key={tipo}
              className="bb-ferramenta"
              data-ferramenta={tipo}
              title={t('editor.dicaFerramenta', { nome })}
              draggable
              onDragStart={(e) => {
                e.dataTransfer.setData(TIPO_ARRASTO, tipo);
                e.dataTransfer.effectAllowed = 'copy';
              }}
              onClick={() => acoes?.adicionar(tipo)?.catch?.(() => {})}
            >
              <I size={18} stroke={1.6} />
              <span>{nome}</span>
            </button>
          );
        })}
        <button type="button" className="bb-ferramenta" data-ferramenta="imagem" title={t('editor.dicaImagem')} onClick={() => acoes?.adicionarImagem()?.catch?.(() => {})}>
          <IconPhoto size={18} stroke={1.6} />
          <span>{t('editor.imagem')}</span>
        </button>
      </div>
      <p className="bb-dica">{t('editor.arraste')}</p>
    </section>
  );
}

const ICONES_GRUPO = {
  zoom: [IconZoomIn, '--c-zoom'],
  corte: [IconCut, '--acc'],
  oculto: [IconVideoOff, '--c-cam'],
};

function marcado(selecao, item) {
  return !!selecao && selecao.tipo === item.tipo && selecao.indice === item.indice;
}

function Componentes({ edicao, selecao, onSelecionar, onBuscar, onEditar, onExcluirAnotacao, onExcluirZoom, onRestaurar, t }) {
  const grupos = gruposComponentes(edicao);
  if (grupos.length === 0) return <p className="bb-vazio">{t('editor.nadaSobre')}</p>;
  const clicar = (item) => {
    const r = cliqueComponente(item, edicao);
    if (r.selecao) onSelecionar?.(r.selecao);
    if (r.busca !== null) onBuscar?.(r.busca);
  };
  const excluir = (item) => {
    if (item.tipo === 'anotacao') onExcluirAnotacao?.(item.indice);
    else if (item.tipo === 'zoom') onExcluirZoom?.(item.indice);
    else if (item.tipo === 'corte') onRestaurar?.(item.indice);
    else onEditar?.(removerOculto(edicao, item.indice));
  };
  return (
    <section className="bb-componentes">
      {grupos.map((g) => (
        <div key={g.chave} className="bb-grupo">
          <div className="bb-titulo">
            <span className="rotulo-secao">{t(g.chave)}</span>
            <span className="bb-conta mono">{g.itens.length}</span>
          </div>
          {g.itens.map((item) => {
            const [I, cor] = item.tipo === 'anotacao' ? [ICONES_TIPO[item.anotacao] ?? ICONES_TIPO.texto, '--c-ann'] : ICONES_GRUPO[item.tipo];
            return (
              <div
                key={`${item.tipo}-${item.indice}`}
                role="button"
                tabIndex={0}
                className={'bb-linha' + (marcado(selecao, item) ? ' on' : '')}
                data-componente={item.tipo}
                data-indice={item.indice}
                onClick={() => clicar(item)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
                  e.preventDefault();
                  clicar(item);
                }}
              >
                <I size={14} stroke={1.75} style={{ color: `var(${cor})` }} />
                <span className="bb-linha-nome">{item.nome.chave ? t(item.nome.chave, item.nome.valores) : item.nome.texto}</span>
                {item.auto && <span className="bb-auto">{t('prefs.automatico')}</span>}
                <span className="bb-inicio mono">{formatarTempo(item.inicio).slice(0, 7)}</span>
                <button
                  type="button"
                  className="bb-excluir"
                  title={t(ROTULO_EXCLUIR[item.tipo])}
                  onClick={(e) => {
                    e.stopPropagation();
                    excluir(item);
                  }}
                  onKeyDown={(e) => e.stopPropagation()}
                >
                  <IconTrash size={13} stroke={1.75} />
                </button>
              </div>
            );
          })}
        </div>
      ))}
    </section>
  );
}

function Musica({ edicao, gravacao, onEditar, t }) {
  const [importando, setImportando] = useState(false);
  const [erro, setErro] = useState(null);
  // The edit as it is when an import answers, not as it was when it began.
  const edicaoRef = useRef(edicao);
  edicaoRef.current = edicao;
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);

  const musica = edicao?.musica ?? null;
  const temMicrofone = !!gravacao?.microfone;
  const mudar = (campos) => {
    const e = edicaoRef.current;
    if (e?.musica) onEditar?.({ ...e, musica: { ...e.musica, ...campos } });
  };

  const importar = async () => {
    if (importando) return;
    let caminho;
    try {
      caminho = await dialogoAbrir({ titulo: t('painel.escolherMusica'), filtros: [{ nome: t('painel.audio'), extensoes: EXTENSOES_MUSICA }] });
    } catch (e) {
      if (vivo.current) setErro(textoErro(e));
      return;
    }
    if (!caminho || !vivo.current) return;
    setImportando(true);
    setErro(null);
    try {
      const nova = await invoke('importar_musica', { caminho });
      const e = edicaoRef.current;
      if (vivo.current && e) onEditar?.({ ...e, musica: juntarMusica(e.musica, nova) });
    } catch (e) {
      if (vivo.current) setErro(textoErro(e));
    } finally {
      if (vivo.current) setImportando(false);
    }
  };

  const rotuloImportar = importando ? t('painel.convertendo') : null;
  const textoErroEl = erro && (
    <p className="bb-erro" data-erro-musica>
      {erro}
    </p>
  );

  if (!musica) {
    return (
      <section className="bb-musica">
        <button type="button" className="bb-importar" data-acao="importar-musica" disabled={importando} onClick={importar}>
          <IconMusic size={20} stroke={1.5} />
          <span>{rotuloImportar ?? t('painel.importarMusica')}</span>
          <span className="bb-formatos">MP3, M4A, WAV, FLAC</span>
        </button>
        {textoErroEl}
      </section>
    );
  }

  const abafar = estadoAbafar(musica, temMicrofone);
  const volume = Math.round((musica.volume ?? 0) * 100);
  return (
    <section className="bb-musica">
      <div className="bb-faixa" data-musica={musica.arquivo}>
        <span className="bb-faixa-icone">
          <IconMusic size={16} stroke={1.6} />
        </span>
        <span className="bb-faixa-texto">
          <span className="bb-faixa-nome" data-nome-musica>
            {musica.nome}
          </span>
          <span className="bb-faixa-duracao mono" data-duracao-musica>
            {formatarTempo(musica.duracao ?? 0, false)}
          </span>
        </span>
        <button
          type="button"
          className="botao-icone"
          data-acao="remover-musica"
          title={t('painel.removerMusica')}
          onClick={() => {
            const e = edicaoRef.current;
            if (e) onEditar?.({ ...e, musica: null });
          }}
        >
          <IconX size={14} stroke={1.75} />
        </button>
      </div>
      <Deslizador rotulo={t('painel.volume')} texto={`${volume}%`} valor={volume} min={0} max={100} change={(n) => mudar({ volume: n / 100 })} />
      <div className="bb-opcao" title={t(abafar.dica)}>
        <span>{t('painel.abaixarVoz')}</span>
        <Interruptor on={abafar.ligado} disabled={abafar.desativado} label={t('painel.abaixarVoz')} change={(v) => mudar({ abafar: v })} />
      </div>
      <div className="bb-opcao">
        <span>{t('painel.repetir')}</span>
        <Interruptor on={!!musica.repetir} label={t('painel.repetir')} change={(v) => mudar({ repetir: v })} />
      </div>
      <button type="button" className="botao botao-secundario bb-trocar" data-acao="trocar-musica" disabled={importando} onClick={importar}>
        {rotuloImportar ?? t('painel.trocarMusica')}
      </button>
      {textoErroEl}
    </section>
  );
}
