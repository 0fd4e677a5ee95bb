// The about window: logo, name, version and the machine's system
// information as slowly scrolling credits. Shown by the page itself.
import { useCallback, useEffect, useRef, useState } from 'react';
import { IconInfoCircle } from '@tabler/icons-react';
import { invoke, listen } from '../ponte.js';
import { usarT } from '../i18n/usarT.js';
import { configLer, versaoApp } from '../comandos.js';
import { aplicarTema } from '../tema/tema.js';
import { Modal } from '../principal/Modal.jsx';
import { fechar } from '../janela.js';
import { sequenciaMostrar } from '../boot/prontidao.js';
import { passoCreditos } from './creditos.js';
import '../principal/principal.css';
import './sobre.css';

function Copia({ secoes, oculta }) {
  return (
    <div className="md-creditos-copia" aria-hidden={oculta || undefined}>
      {secoes.map((s) => (
        <div className="md-creditos-secao" key={s.titulo}>
          <div className="rotulo-secao">{s.titulo}</div>
          {s.linhas.map(([rotulo, valor], i) => (
            <div className="md-creditos-linha" key={i}>
              <span className="cinza">{rotulo}</span>
              <span>{valor}</span>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

function Creditos({ secoes }) {
  const caixa = useRef(null);
  const trilho = useRef(null);
  const reduzido = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
  useEffect(() => {
    if (reduzido) return;
    const c = caixa.current;
    const tr = trilho.current;
    let deslocamento = Math.round(c.clientHeight * 0.45);
    let pausado = false;
    let anterior = null;
    let quadro = 0;
    const entrar = () => (pausado = true);
    const sair = () => (pausado = false);
    c.addEventListener('mouseenter', entrar);
    c.addEventListener('mouseleave', sair);
    const passo = (agora) => {
      const dt = anterior === null ? 0 : agora - anterior;
      anterior = agora;
      const copia = tr.firstElementChild?.offsetHeight ?? 0;
      deslocamento = passoCreditos(deslocamento, dt, pausado, copia);
      tr.style.transform = `translate3d(0, ${deslocamento}px, 0)`;
      quadro = requestAnimationFrame(passo);
    };
    tr.style.transform = `translate3d(0, ${deslocamento}px, 0)`;
    quadro = requestAnimationFrame(passo);
    return () => {
      cancelAnimationFrame(quadro);
      c.removeEventListener('mouseenter', entrar);
      c.removeEventListener('mouseleave', sair);
    };
  }, [reduzido]);
  return (
    <div ref={caixa} className={'md-creditos' + (reduzido ? ' md-creditos-parado' : '')}>
      <div ref={trilho} className="md-creditos-trilho">
        <Copia secoes={secoes} />
        {!reduzido && <Copia secoes={secoes} oculta />}
      </div>
    </div>
  );
}

export default function JanelaSobre() {
  const t = usarT();
  const [abertura, setAbertura] = useState(0);
  const [secoes, setSecoes] = useState(null);
  const [versao, setVersao] = useState('');

  const carregar = useCallback(
    () =>
      invoke('info_sistema').then(
        (s) => setSecoes(Array.isArray(s) ? s : []),
        () => setSecoes((s) => s ?? []),
      ),
    [],
  );

  const mostrar = useCallback(() => {
    setAbertura((n) => n + 1);
    carregar();
    configLer()
      .then((c) => c && aplicarTema(c.tema))
      .catch(() => {})
      .finally(() => sequenciaMostrar('--bg2'));
  }, [carregar]);

  useEffect(() => {
    versaoApp()
      .then(setVersao)
      .catch(() => {});
    const parar = listen('sobre-mostrar', mostrar);
    invoke('sobre_pronto')
      .then((aberta) => aberta && mostrar())
      .catch(() => {});
    return parar;
  }, [mostrar]);

  const fecharJanela = useCallback(() => {
    fechar()?.catch?.(() => {});
  }, []);

  return (
    <Modal windowMode icon={<IconInfoCircle size={15} className="md-icone" />} title={t('sobre.titulo')} close={fecharJanela}>
      <div className="md-sobre">
        <img src="./logo.svg" width={72} height={72} alt="" draggable={false} />
        <div className="md-sobre-nome">Nodi</div>
        <div className="mono cinza">{t('sobre.versao', { versao })}</div>
        <div className="cinza md-sobre-texto">{t('sobre.texto')}</div>
      </div>
      {secoes === null ? (
        <div className="md-creditos md-creditos-carregando">
          <div className="spinner" />
        </div>
      ) : (
        <Creditos key={abertura} secoes={secoes} />
      )}
    </Modal>
  );
}
