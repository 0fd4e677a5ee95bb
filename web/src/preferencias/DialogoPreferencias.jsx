// The application-wide settings, edited on a private copy and saved whole.
import { useEffect, useState } from 'react';
import { IconSettings } from '@tabler/icons-react';
import { emit, invoke } from '../ponte.js';
import { configLer, configSalvar, dialogoAbrir } from '../comandos.js';
import { aplicarTema } from '../tema/tema.js';
import { Bandeira, Interruptor, Segmentado, Selecao } from '../tema/controles.jsx';
import { LinhaDialogo, Modal } from '../principal/Modal.jsx';
import { usarT } from '../i18n/usarT.js';
import { IDIOMAS, NOMES_IDIOMAS } from '../i18n/traducao.js';
import { SecaoAtualizacao } from '../atualizacao/SecaoAtualizacao.jsx';
import { salvarPreferencias } from './salvar.js';
import './preferencias.css';

export function DialogoPreferencias({ onFechar }) {
  const t = usarT();
  const [config, setConfig] = useState(null);
  const [pastaPadrao, setPastaPadrao] = useState('');
  const [salvando, setSalvando] = useState(false);

  useEffect(() => {
    let vivo = true;
    configLer()
      .then((c) => vivo && setConfig(c))
      .catch(() => {});
    invoke('pasta_projetos')
      .then((p) => vivo && setPastaPadrao(p ?? ''))
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, []);

  if (!config) return null;
  const mudar = (parte) => setConfig((c) => ({ ...c, ...parte }));
  const escolherPasta = async () => {
    const p = await dialogoAbrir({ titulo: t('prefs.pasta'), diretorio: true }).catch(() => null);
    if (p) mudar({ pasta: p });
  };
  const salvar = async () => {
    if (salvando) return;
    setSalvando(true);
    try {
      await salvarPreferencias(config, {
        salvar: configSalvar,
        aplicarTema,
        despachar: () => window.dispatchEvent(new Event('nodi:config')),
        emitir: (idioma) => emit('idioma', idioma),
        fechar: onFechar,
      });
    } catch (e) {
      console.warn('config_salvar:', e);
      setSalvando(false);
    }
  };

  const idiomas = [
    { value: 'sistema', label: t('prefs.idiomaSistema'), icon: <Bandeira idioma="sistema" /> },
    ...IDIOMAS.map((i) => ({ value: i, label: NOMES_IDIOMAS[i], icon: <Bandeira idioma={i} /> })),
  ];
  const rodape = (
    <>
      <button type="button" className="botao botao-fantasma" onClick={onFechar}>
        {t('comum.cancelar')}
      </button>
      <button type="button" className="botao botao-primario" onClick={salvar} disabled={salvando}>
        {t('comum.salvar')}
      </button>
    </>
  );
  return (
    <Modal icon={<IconSettings size={15} className="md-icone" />} title={t('prefs.titulo')} close={onFechar} footer={rodape} width={860}>
      <div className="md-colunas">
        <div className="md-coluna">
          <div className="rotulo-secao">{t('prefs.gravacao')}</div>
          <LinhaDialogo label={t('prefs.fps')}>
            <Segmentado mono options={[30, 60, 120].map((n) => ({ value: n, label: String(n) }))} value={config.fps} change={(fps) => mudar({ fps })} />
          </LinhaDialogo>
          <LinhaDialogo label={t('prefs.contagem')}>
            <Segmentado
              mono
              options={[0, 3, 5].map((n) => ({ value: n, label: n === 0 ? t('prefs.semContagem') : t('prefs.segundos', { n }) }))}
              value={config.contagem}
              change={(contagem) => mudar({ contagem })}
            />
          </LinhaDialogo>
          <LinhaDialogo label={t('prefs.barra')} hint={t('prefs.barraDica')}>
            <Interruptor on={config.barra} change={(barra) => mudar({ barra })} label={t('prefs.barraRotulo')} />
          </LinhaDialogo>
          <LinhaDialogo label={t('prefs.pasta')} hint={config.pasta || pastaPadrao}>
            {config.pasta && (
              <button type="button" className="botao botao-fantasma botao-pequeno" onClick={() => mudar({ pasta: '' })}>
                {t('prefs.pastaPadrao')}
              </button>
            )}
            <button type="button" className="botao botao-secundario botao-pequeno" onClick={escolherPasta}>
              {t('prefs.alterar')}
            </button>
          </LinhaDialogo>
          <div className="rotulo-secao">{t('prefs.desempenho')}</div>
          <LinhaDialogo label={t('prefs.codificador')} hint={t('prefs.codificadorDica')}>
            <Segmentado
              options={[
                { value: 'auto', label: t('prefs.automatico') },
                { value: 'software', label: t('prefs.soSoftware') },
              ]}
              value={config.codificador}
              change={(codificador) => mudar({ codificador })}
            />
          </LinhaDialogo>
          <SecaoAtualizacao />
        </div>
        <div className="md-divisor" />
        <div className="md-coluna">
          <div className="rotulo-secao">{t('prefs.aparencia')}</div>
          <LinhaDialogo label={t('prefs.tema')}>
            <Segmentado
              options={[
                { value: 'escuro', label: t('prefs.temaEscuro') },
                { value: 'claro', label: t('prefs.temaClaro') },
                { value: 'sistema', label: t('prefs.temaSistema') },
              ]}
              value={config.tema}
              change={(tema) => mudar({ tema })}
            />
          </LinhaDialogo>
          <LinhaDialogo label={t('prefs.idioma')}>
            <div className="md-idioma">
              <Selecao options={idiomas} value={config.idioma} change={(idioma) => mudar({ idioma })} />
            </div>
          </LinhaDialogo>
        </div>
      </div>
    </Modal>
  );
}
