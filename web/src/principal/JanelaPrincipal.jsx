// What "main" renders: the title bar over the start screen, the saving
// screen or the editor, following the recording events.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { IconFolderOpen, IconInfoCircle, IconSettings } from '@tabler/icons-react';
import { invoke, listen } from '../ponte.js';
import { usarT } from '../i18n/usarT.js';
import { abrirPasta } from '../comandos.js';
import { BarraTitulo, BotaoBarra } from './BarraTitulo.jsx';
import { ModaisApp, abrirModal } from './ModaisApp.jsx';
import { TelaCarregando } from './Modal.jsx';
import { MenuCampoTexto } from '../tema/menuCampoTexto.jsx';
import { AvisoPasta } from './AvisoPasta.jsx';
import { fecharQuandoPedido } from '../janela.js';
import { gravacaoAoIniciar } from './gravacaoAoIniciar.js';
import { proximaRota } from './rotas.js';
import './principal.css';

const TelaInicio = lazy(() => import('../inicio/TelaInicio.jsx'));
const Editor = lazy(() => import('../editor/Editor.jsx'));

function AcoesInicio() {
  const t = usarT();
  const abrirGravacoes = () =>
    invoke('pasta_projetos')
      .then((p) => abrirPasta(p))
      .catch(() => {});
  return (
    <>
      <BotaoBarra title={t('barra.abrirPasta')} click={abrirGravacoes} icon={<IconFolderOpen size={16} stroke={1.75} />} />
      <BotaoBarra title={t('barra.preferencias')} click={() => abrirModal('preferencias')} icon={<IconSettings size={16} stroke={1.75} />} />
      <BotaoBarra title={t('sobre.titulo')} click={() => abrirModal('sobre')} icon={<IconInfoCircle size={16} stroke={1.75} />} />
    </>
  );
}

export function JanelaPrincipal({ aoMontar }) {
  const t = usarT();
  const [rota, setRota] = useState({ tipo: 'inicio' });
  const gravacaoFeita = useRef(false);

  useEffect(() => {
    aoMontar?.();
  }, [aoMontar]);

  useEffect(() => fecharQuandoPedido(), []);

  useEffect(() => {
    const paradas = ['gravacao-concluida', 'gravacao-fase'].map((nome) => listen(nome, (carga) => setRota((r) => proximaRota(r, nome, carga))));
    return () => paradas.forEach((p) => p());
  }, []);

  useEffect(() => {
    const abrir = (caminho) => setRota({ tipo: 'editor', caminho });
    invoke('abrir_ao_iniciar')
      .then((c) => c && abrir(c))
      .catch(() => {});
    invoke('gravar_ao_iniciar')
      .then((alvo) => {
        if (!alvo || gravacaoFeita.current) return;
        gravacaoFeita.current = true;
        return gravacaoAoIniciar(alvo).then((c) => c && abrir(c));
      })
      .catch(() => {});
  }, []);

  const abrirProjeto = (caminho) => setRota({ tipo: 'editor', caminho });
  let conteudo;
  if (rota.tipo === 'editor') {
    conteudo = (
      <Suspense
        fallback={
          <>
            <BarraTitulo />
            <TelaCarregando texto={t('inicio.abrindo')} />
          </>
        }
      >
        <Editor key={rota.caminho} caminho={rota.caminho} onAbrir={abrirProjeto} onInicio={() => setRota({ tipo: 'inicio' })} />
      </Suspense>
    );
  } else if (rota.tipo === 'salvando') {
    conteudo = (
      <>
        <BarraTitulo />
        <TelaCarregando texto={t('inicio.salvando')} />
      </>
    );
  } else {
    conteudo = (
      <>
        <BarraTitulo acoes={<AcoesInicio />} />
        <div className="app-conteudo">
          <Suspense fallback={null}>
            <TelaInicio onAbrir={abrirProjeto} />
          </Suspense>
        </div>
      </>
    );
  }
  return (
    <div className="app">
      {conteudo}
      <MenuCampoTexto />
      <ModaisApp />
      <AvisoPasta />
    </div>
  );
}
