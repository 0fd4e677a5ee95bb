// The main window's own title bar: brand, centre content, update button,
// actions and the window buttons. The whole bar moves the window.
import { useEffect, useState } from 'react';
import { IconArrowBigUpLines, IconMinus, IconSquare, IconSquares, IconX } from '@tabler/icons-react';
import { usarT } from '../i18n/usarT.js';
import { alternarMaximizar, fechar, minimizar, observarMaximizada, tratarArraste } from '../janela.js';
import { atualizador } from '../atualizacao/atualizacao.js';
import { usarAtualizacao } from '../atualizacao/usarAtualizacao.js';

const ignorar = (p) => p?.catch?.(() => {});

export function BotaoBarra({ title, click, icon }) {
  return (
    <button type="button" className="bt-botao" title={title} aria-label={title} onClick={click}>
      {icon}
    </button>
  );
}

function BotaoAtualizar() {
  const t = usarT();
  const { fase, versao } = usarAtualizacao();
  if (fase !== 'pronta' && fase !== 'gravando') return null;
  const dica = fase === 'gravando' ? t('atualizacao.gravando') : t('atualizacao.botaoBarraDica', { versao });
  return (
    <button type="button" className="bt-atualizar" title={dica} onClick={() => atualizador.instalar()}>
      <IconArrowBigUpLines size={14} stroke={1.75} />
      {t('atualizacao.botaoBarra', { versao })}
    </button>
  );
}

export function BarraTitulo({ centro, acoes }) {
  const t = usarT();
  const [maximizada, setMaximizada] = useState(false);
  useEffect(() => observarMaximizada(setMaximizada), []);
  return (
    <header className="barra-titulo" data-regiao-arraste="" onMouseDown={tratarArraste}>
      <div className="bt-marca" data-regiao-arraste="">
        <img src="./logo.svg" alt="" draggable={false} />
        Nodi
      </div>
      <div className="bt-centro" data-regiao-arraste="">
        {centro}
      </div>
      <BotaoAtualizar />
      {acoes && <div className="bt-acoes">{acoes}</div>}
      <div className="bt-janela">
        <button type="button" title={t('barra.minimizar')} aria-label={t('barra.minimizar')} onClick={() => ignorar(minimizar())}>
          <IconMinus size={15} stroke={1.75} />
        </button>
        <button
          type="button"
          title={maximizada ? t('barra.restaurar') : t('barra.maximizar')}
          aria-label={maximizada ? t('barra.restaurar') : t('barra.maximizar')}
          onClick={() => ignorar(alternarMaximizar())}
        >
          {maximizada ? <IconSquares size={13} stroke={1.75} /> : <IconSquare size={12} stroke={1.75} />}
        </button>
        <button type="button" className="bt-fechar" title={t('comum.fechar')} aria-label={t('comum.fechar')} onClick={() => ignorar(fechar())}>
          <IconX size={16} stroke={1.75} />
        </button>
      </div>
    </header>
  );
}
