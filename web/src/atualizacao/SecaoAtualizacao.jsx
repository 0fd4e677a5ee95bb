// The preferences' updates section.
import { useEffect, useState } from 'react';
import { usarT } from '../i18n/usarT.js';
import { LinhaDialogo } from '../principal/Modal.jsx';
import { versaoApp } from '../comandos.js';
import { atualizador } from './atualizacao.js';
import { usarAtualizacao } from './usarAtualizacao.js';

export function textoEstado(t, e) {
  switch (e.fase) {
    case 'procurando':
      return t('atualizacao.procurando');
    case 'baixando':
      return e.pct === null ? t('atualizacao.baixando', { versao: e.versao }) : t('atualizacao.baixandoPct', { versao: e.versao, pct: e.pct });
    case 'pronta':
      return t('atualizacao.pronta', { versao: e.versao });
    case 'erro':
      return t('atualizacao.erro');
    case 'gravando':
      return t('atualizacao.gravando');
    default:
      return e.verificado ? t('atualizacao.emDia') : t('atualizacao.automatico');
  }
}

export function SecaoAtualizacao() {
  const t = usarT();
  const e = usarAtualizacao();
  const [versao, setVersao] = useState('');
  useEffect(() => {
    versaoApp()
      .then(setVersao)
      .catch(() => {});
  }, []);
  const ocupado = e.fase === 'procurando' || e.fase === 'baixando';
  const pronta = e.fase === 'pronta' || e.fase === 'gravando';
  return (
    <>
      <div className="rotulo-secao">{t('atualizacao.titulo')}</div>
      <LinhaDialogo label={t('atualizacao.versaoAtual', { versao })} hint={textoEstado(t, e)}>
        {pronta ? (
          <button type="button" className="botao botao-primario botao-pequeno" onClick={() => atualizador.instalar()}>
            {t('atualizacao.instalar')}
          </button>
        ) : (
          <button type="button" className="botao botao-secundario botao-pequeno md-atualizar-procurar" disabled={ocupado} onClick={() => atualizador.procurar(true)}>
            {ocupado ? <span className="spinner" /> : t('atualizacao.procurar')}
          </button>
        )}
      </LinhaDialogo>
      {e.notas.length > 0 && (e.fase === 'baixando' || pronta) && (
        <div className="md-atualizar-notas">
          <div className="md-dica">{t('atualizacao.novidades', { versao: e.versao })}</div>
          <ul>
            {e.notas.map((n, i) => (
              <li key={i}>{n}</li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}
